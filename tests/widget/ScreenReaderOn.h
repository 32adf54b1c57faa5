#pragma once

#include <QAccessible>

#include <optional>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

// What a screen reader's coming does, while this lives: the toolkit's accessibility goes active,
// and every accessibility event is handed to Hear.
class TScreenReaderOn
{
public:
    explicit TScreenReaderOn(QAccessible::UpdateHandler Hear)
    {
        QAccessible::installUpdateHandler(Hear);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    ~TScreenReaderOn()
    {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
    }
    TScreenReaderOn(const TScreenReaderOn &) = delete;
    TScreenReaderOn &operator=(const TScreenReaderOn &) = delete;
};
