// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "InputBlocker.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace {

bool IsInput(QEvent::Type Type)
{
    switch (Type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

TInputBlocker::TInputBlocker()
{
    qApp->installEventFilter(this);
}

TInputBlocker::~TInputBlocker()
{
    qApp->removeEventFilter(this);
}

bool TInputBlocker::eventFilter(QObject *Watched, QEvent *Event)
{
    if (!IsInput(Event->type()) || IsAllowed(Watched))
        return false;
    // Returning true only stops delivery. A close event starts out accepted, so without this its
    // sender would take the close as agreed.
    Event->ignore();
    return true;
}

bool TInputBlocker::IsAllowed(QObject *Watched) const
{
    // The QPointer turns null when the allowed window is destroyed, which blocks every window
    // again.
    if (!allowed_)
        return false;
    // isAncestorOf stops at window boundaries, so a separate dialog parented to the allowed window
    // stays blocked.
    if (auto *widget = qobject_cast<QWidget *>(Watched))
        return widget == allowed_ || allowed_->isAncestorOf(widget);
    // Input reaches the native QWindow before any widget; swallowed there, it would never get to
    // the allowed widgets.
    return Watched == allowed_->windowHandle();
}
