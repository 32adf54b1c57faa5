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
std::optional<QPoint> OuterPlace(QWidget *Dialog, QWidget *Window, TPlace Place)
{
    QScreen *screen = Window ? Window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    if (!Dialog->testAttribute(Qt::WA_Resized))
        Dialog->adjustSize();
    return Place(screen->availableGeometry(), Dialog->size().grownBy(FrameMargins(Window)));
}

} // namespace

TBounds DialogPlace(const TBounds &Free, int Width, int Height)
{
    return {Free.Left + std::max(0, (Free.Width - Width) / 2),
            Free.Top + std::max(0, (Free.Height - Height) / 3), Width, Height};
}

void PlaceDialog(QWidget *Dialog, QWidget *Window)
{
    const auto outer = OuterPlace(Dialog, Window, [](const QRect &Free, const QSize &Size) {
        const TBounds place = DialogPlace({Free.x(), Free.y(), Free.width(), Free.height()},
                                          Size.width(), Size.height());
        return QPoint(place.Left, place.Top);
    });
    if (outer)
        Dialog->move(*outer); // before it is shown, a window's position is its frame's
}

void PlaceCentred(QWidget *Box, QWidget *Window)
{
    const auto outer = OuterPlace(Box, Window, [](const QRect &Free, const QSize &Size) {
        const QRect place = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, Size, Free);
        return QPoint(std::max(place.left(), Free.left()), std::max(place.top(), Free.top()));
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
