#pragma once

// What the paint probes share: a monotonic clock, and the pixels of the main form's text box in
// its top-level window, read without letting X errors end the probe.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <ctime>

namespace box_probe {

// The text box, in the form's client area. Without a window manager the top-level window is
// the client area itself.
constexpr int BoxLeft = 16;
constexpr int BoxTop = 8;
constexpr int BoxWidth = 185;
constexpr int BoxHeight = 89;
// Keeps the samples off the box's border and the caret at its top left.
constexpr int Inset = 12;

inline double NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A window that is unmapped or resized between the event and the image makes XGetImage fail
// with BadMatch; that only means "not painted yet", so errors are counted, not fatal.
inline int xErrors = 0;
inline int CountError(Display *, XErrorEvent *)
{
    ++xErrors;
    return 0;
}

// The inside of the box, or nullptr when it cannot be read now; XDestroyImage it after use.
inline XImage *GrabBox(Display *display, Window window)
{
    const int errorsBefore = xErrors;
    XImage *image = XGetImage(display, window, BoxLeft + Inset, BoxTop + Inset,
                              BoxWidth - 2 * Inset, BoxHeight - 2 * Inset, AllPlanes, ZPixmap);
    XSync(display, False);
    if (image != nullptr && xErrors != errorsBefore) {
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

inline unsigned long White(const XImage *image)
{
    return image->red_mask | image->green_mask | image->blue_mask;
}

} // namespace box_probe
