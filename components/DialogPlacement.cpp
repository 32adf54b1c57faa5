#include "DialogPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Sizes Dialog to its contents unless it was given a size, and moves it where Place puts its
// outer size on the free area of Window's monitor.
template <class TPlace> void Place(QWidget *dialog, QWidget *window, TPlace place)
{
    QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    if (!dialog->testAttribute(Qt::WA_Resized))
        dialog->adjustSize();
    const QMargins frame = FrameMargins(window);
    const QRect free = screen->availableGeometry();
    const QSize outer = dialog->size().grownBy(frame);
    dialog->move(place(free, outer)); // a window's position is its frame's
}

} // namespace

TBounds DialogPlace(const TBounds &Free, int Width, int Height)
{
    return {Free.Left + std::max(0, (Free.Width - Width) / 2),
            Free.Top + std::max(0, (Free.Height - Height) / 3), Width, Height};
}

void PlaceDialog(QWidget *Dialog, QWidget *Window)
{
    Place(Dialog, Window, [](const QRect &free, const QSize &outer) {
        const TBounds place = DialogPlace({free.x(), free.y(), free.width(), free.height()},
                                          outer.width(), outer.height());
        return QPoint(place.Left, place.Top);
    });
}

void PlaceCentred(QWidget *Box, QWidget *Window)
{
    Place(Box, Window, [](const QRect &free, const QSize &outer) {
        const QRect place = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, outer, free);
        return QPoint(std::max(place.left(), free.left()), std::max(place.top(), free.top()));
    });
}

QMargins FrameMargins(QWidget *Window)
{
    return Window && Window->windowHandle() ? Window->windowHandle()->frameMargins() : QMargins();
}
