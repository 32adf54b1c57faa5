#pragma once

#include <QAccessible>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

// One event of the object listened to, as a screen reader takes it: a text change with where it
// is and what went and came, a selection, the caret's move or the focus.
struct THeardEvent
{
    QAccessible::Event Type{};
    int Position = -1; // of the change, or the caret's
    QString Inserted;
    QString Removed;
    int SelectionStart = -1;
    int SelectionEnd = -1;
};

// What a screen reader's coming does, while this lives: the toolkit's accessibility goes
// active, and Heard records the events of one object while a script runs.
class TScreenReaderOn
{
public:
    TScreenReaderOn()
    {
        QAccessible::installUpdateHandler(Hear);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    ~TScreenReaderOn()
    {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        listened_ = nullptr;
    }
    TScreenReaderOn(const TScreenReaderOn &) = delete;
    TScreenReaderOn &operator=(const TScreenReaderOn &) = delete;

    // The events of Object while Script runs.
    static std::vector<THeardEvent> Heard(QObject *Object, const std::function<void()> &Script)
    {
        heard_.clear();
        listened_ = Object;
        Script();
        listened_ = nullptr;
        return std::move(heard_);
    }

private:
    static void Hear(QAccessibleEvent *Event)
    {
        if (!listened_ || Event->object() != listened_)
            return;
        THeardEvent heard;
        heard.Type = Event->type();
        switch (Event->type()) {
        case QAccessible::TextInserted: {
            auto *e = static_cast<QAccessibleTextInsertEvent *>(Event);
            heard.Position = e->changePosition();
            heard.Inserted = e->textInserted();
            break;
        }
        case QAccessible::TextRemoved: {
            auto *e = static_cast<QAccessibleTextRemoveEvent *>(Event);
            heard.Position = e->changePosition();
            heard.Removed = e->textRemoved();
            break;
        }
        case QAccessible::TextUpdated: {
            auto *e = static_cast<QAccessibleTextUpdateEvent *>(Event);
            heard.Position = e->changePosition();
            heard.Inserted = e->textInserted();
            heard.Removed = e->textRemoved();
            break;
        }
        case QAccessible::TextSelectionChanged: {
            auto *e = static_cast<QAccessibleTextSelectionEvent *>(Event);
            heard.Position = e->cursorPosition();
            heard.SelectionStart = e->selectionStart();
            heard.SelectionEnd = e->selectionEnd();
            break;
        }
        case QAccessible::TextCaretMoved:
            heard.Position = static_cast<QAccessibleTextCursorEvent *>(Event)->cursorPosition();
            break;
        case QAccessible::Focus:
            break;
        default:
            return;
        }
        heard_.push_back(heard);
    }

    static inline QObject *listened_ = nullptr;
    static inline std::vector<THeardEvent> heard_;
};
