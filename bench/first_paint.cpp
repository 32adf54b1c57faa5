// Measures how long a program takes from being started to its first painted frame: starts it
// on the current display, waits for its top-level window to be mapped and then for the text
// box's area of that window to turn white, and prints the elapsed milliseconds. It knows only
// the main form's layout; it does not judge anything else the window shows.

#include "BoxProbe.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace box_probe;

constexpr double TimeoutMs = 15000;

// True when a 3 by 3 grid of points inside the box is all white.
bool BoxPainted(Display *display, Window window)
{
    XImage *image = GrabBox(display, window);
    if (image == nullptr)
        return false;
    const unsigned long white = White(image);
    bool painted = true;
    for (int i = 0; i <= 2 && painted; ++i) {
        for (int j = 0; j <= 2 && painted; ++j) {
            const unsigned long pixel =
                XGetPixel(image, i * (image->width - 1) / 2, j * (image->height - 1) / 2);
            painted = (pixel & white) == white;
        }
    }
    XDestroyImage(image);
    return painted;
}

void Stop(pid_t child)
{
    // The program runs in its own process group, so anything it started goes with it.
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "first_paint: cannot open display \"%s\"\n", XDisplayName(nullptr));
        return 2;
    }
    XSetErrorHandler(CountError);
    const Window root = DefaultRootWindow(display);
    // Selected before the program starts, so its first map cannot be missed.
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = NowMs();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("first_paint: fork");
        return 2;
    }
    if (child == 0) {
        setpgid(0, 0);
        // Our standard output carries only the figure.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "first_paint: cannot run %s\n", argv[1]);
        _exit(127);
    }
    setpgid(child, child);

    Window window = None;
    while (NowMs() - start < TimeoutMs) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // The first top-level window mapped on this otherwise empty display is the form.
            if (event.type == MapNotify && event.xmap.event == root &&
                !event.xmap.override_redirect && window == None)
                window = event.xmap.window;
        }
        if (window != None && BoxPainted(display, window)) {
            const double elapsed = NowMs() - start;
            Stop(child);
            std::printf("%.1f\n", elapsed);
            return 0;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "first_paint: %s exited before painting\n", argv[1]);
            return 1;
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    Stop(child);
    std::fprintf(stderr, "first_paint: %s painted no text box within %.0f ms\n", argv[1],
                 TimeoutMs);
    return 1;
}
