// Measures how long the program takes from Enter in its open dialog to the first frame that
// shows the loaded text: with the dialog open and the path typed, it presses Enter (through
// xdotool, as the black-box tests do) and waits for the text box's area of the main window,
// blank until then, to show text. Prints the elapsed milliseconds.

#include "BoxProbe.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace box_probe;

constexpr double TimeoutMs = 120000;

// -1 when the area cannot be read now, else whether any pixel in it is not white.
int ShowsText(Display *display, Window window)
{
    XImage *image = GrabBox(display, window);
    if (image == nullptr)
        return -1;
    const unsigned long white = White(image);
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
