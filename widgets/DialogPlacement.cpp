// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "DialogPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace {

// Where Place puts the outer size of Dialog on the free area of Window's monitor; Dialog is
// sized to its contents first unless it was given a size.
template <class TPlace>
std::optional<QPoint> OuterPlace(QWidget *dialog, QWidget *window, TPlace place)
{
    QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    if (!dialog->testAttribute(Qt::WA_Resized))
        dialog->adjustSize();
    return place(screen->availableGeometry(), dialog->size().grownBy(FrameMargins(window)));
}

} // namespace

TBounds DialogPlace(const TBounds &Free, int Width, int Height)
{
    return {Free.Left + std::max(0, (Free.Width - Width) / 2),
            Free.Top + std::max(0, (Free.Height - Height) / 3), Width, Height};
}

void PlaceDialog(QWidget *Dialog, QWidget *Window)
{
    const auto outer = OuterPlace(Dialog, Window, [](const QRect &free, const QSize &size) {
        const TBounds place = DialogPlace({free.x(), free.y(), free.width(), free.height()},
                                          size.width(), size.height());
        return QPoint(place.Left, place.Top);
    });
    if (outer)
        Dialog->move(*outer); // before it is shown, a window's position is its frame's
}

void PlaceCentred(QWidget *Box, QWidget *Window)
{
    const auto outer = OuterPlace(Box, Window, [](const QRect &free, const QSize &size) {
        const QRect place = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, free);
        return QPoint(std::max(place.left(), free.left()), std::max(place.top(), free.top()));
    });
    // Once the native window exists, the toolkit no longer places a frame: place the inside.
    const QMargins frame = FrameMargins(Window);
    if (outer)
        Box->setGeometry(QRect(*outer + QPoint(frame.left(), frame.top()), Box->size()));
}

QMargins FrameMargins(QWidget *Window)
{
    return Window && Window->windowHandle() ? Window->windowHandle()->frameMargins() : QMargins();
}
