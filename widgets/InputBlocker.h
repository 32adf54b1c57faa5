// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Keeps input from every window but one (none at first) while work runs on this thread's
// events, so that the work is modal from its first moment, before its progress window shows,
// as that window then is. A request to close a window is refused, as a modal window refuses it
// for the windows under it. Painting, timers and the desktop's requests go on.
class TInputBlocker : public QObject
{
public:
    TInputBlocker();
    TInputBlocker(const TInputBlocker &) = delete;
    TInputBlocker &operator=(const TInputBlocker &) = delete;
    ~TInputBlocker() override;

    void Allow(QWidget *Window) { allowed_ = Window; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool IsAllowed(QObject *Watched) const;

    QPointer<QWidget> allowed_;
};
