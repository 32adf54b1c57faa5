#include "DialogPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

TBounds DialogPlace(const TBounds &Free, int Width, int Height)
{
    return {Free.Left + std::max(0, (Free.Width - Width) / 2),
            Free.Top + std::max(0, (Free.Height - Height) / 3), Width, Height};
}

void PlaceDialog(QWidget *Dialog, QWidget *Window)
{
    QScreen *screen = Window ? Window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    if (!Dialog->testAttribute(Qt::WA_Resized))
        Dialog->adjustSize();
    // The dialog's frame is unknown until it is shown; the window's, drawn by the same window
    // manager, stands in for it.
    QMargins frame;
    if (Window && Window->windowHandle())
        frame = Window->windowHandle()->frameMargins();
    const QRect free = screen->availableGeometry();
    const TBounds place = DialogPlace({free.x(), free.y(), free.width(), free.height()},
                                      Dialog->width() + frame.left() + frame.right(),
                                      Dialog->height() + frame.top() + frame.bottom());
    Dialog->move(place.Left, place.Top); // a window's position is its frame's
}
