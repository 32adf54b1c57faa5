// Measures how long the program takes from Enter in its open dialog to the first frame that
// shows the loaded text: with the dialog open and the path typed, it presses Enter (through
// xdotool, as the black-box tests do) and waits for the text box's area of the main window,
// blank until then, to show text. Prints the elapsed milliseconds.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The text box in the main window's client area, and a margin that keeps the samples off its
// border and its caret.
constexpr int BoxLeft = 16;
constexpr int BoxTop = 8;
constexpr int BoxWidth = 185;
constexpr int BoxHeight = 89;
constexpr int Inset = 12;
constexpr double TimeoutMs = 120000;

double NowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int xErrors = 0;
int CountError(Display *, XErrorEvent *)
{
    ++xErrors;
    return 0;
}

// -1 when the area cannot be read now, else whether any pixel in it is not white.
int ShowsText(Display *display, Window window)
{
    const int errorsBefore = xErrors;
    XImage *image = XGetImage(display, window, BoxLeft + Inset, BoxTop + Inset,
                              BoxWidth - 2 * Inset, BoxHeight - 2 * Inset, AllPlanes, ZPixmap);
    XSync(display, False);
    if (image == nullptr || xErrors != errorsBefore) {
        if (image != nullptr)
            XDestroyImage(image);
        return -1;
    }
    const unsigned long white = image->red_mask | image->green_mask | image->blue_mask;
    int text = 0;
    for (int y = 0; y < image->height && !text; ++y)
        for (int x = 0; x < image->width && !text; ++x)
            text = (XGetPixel(image, x, y) & white) != white;
    XDestroyImage(image);
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MAIN-WINDOW-ID\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "box_text_paint: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(CountError);
    const Window window = std::strtoul(argv[1], nullptr, 0);
    if (ShowsText(display, window) != 0) {
        std::fprintf(stderr, "box_text_paint: the box is not blank before the load\n");
        return 1;
    }
    const double start = NowMs();
    if (std::system("xdotool key Return") != 0) {
        std::fprintf(stderr, "box_text_paint: xdotool failed\n");
        return 1;
    }
    while (NowMs() - start < TimeoutMs) {
        if (ShowsText(display, window) == 1) {
            std::printf("%.1f\n", NowMs() - start);
            return 0;
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    std::fprintf(stderr, "box_text_paint: no text within %.0f ms\n", TimeoutMs);
    return 1;
}
