// Measures a load as its user sees it. With the open dialog up and the path typed, it presses
// Enter itself, through the XTest extension from this process, which is already running and
// connected: no tool's start-up is timed. Then it waits for the text box's area of the main
// window, blank until then, to show text; or, with --window NAME, for a window of that name to
// appear (the error box of a refused load). All the while it sends the main window a
// _NET_WM_PING every few milliseconds, as a window manager does to tell a hung window, and
// notes how long the longest went unanswered. A window answers a ping to the window manager
// alone, so the probe is the window manager while it runs, on a display that has none: it
// maps and moves the windows as they ask. Prints the milliseconds to the text or window, then
// the longest unanswered ping in milliseconds.
// With --paste, the box is empty and has the focus: it presses Ctrl+V instead (the caret's
// column, left of the area it looks at, stays out of it).
// With --during SETTLE COMMAND..., it presses nothing: it runs the command (a key sent to the
// program, another program reading the clipboard) and pings from its start until the command
// has ended, SETTLE milliseconds have passed since, and every ping is answered. It prints the
// command's milliseconds, then the longest unanswered ping.

#include "BoxProbe.h"

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace box_probe;

constexpr double TimeoutMs = 120000;
constexpr double PingEveryMs = 5;
// After the text shows, the pings still out get this long to come back.
constexpr double LastPingsMs = 10000;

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

bool IsNamed(Display *display, Window window, const char *name)
{
    char *title = nullptr;
    const bool named = XFetchName(display, window, &title) && title && !std::strcmp(title, name);
    if (title)
        XFree(title);
    return named;
}

// Keys pressed in order and let go in reverse, as a keyboard would; the X server sends them to
// the focused window.
bool PressKeys(Display *display, std::initializer_list<KeySym> keys)
{
    using TFakeKeyEvent = int (*)(Display *, unsigned int, Bool, unsigned long);
    void *library = dlopen("libXtst.so.6", RTLD_NOW);
    auto fakeKey =
        library ? reinterpret_cast<TFakeKeyEvent>(dlsym(library, "XTestFakeKeyEvent")) : nullptr;
    if (!fakeKey)
        return false;
    for (const KeySym key : keys)
        fakeKey(display, XKeysymToKeycode(display, key), True, 0);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        fakeKey(display, XKeysymToKeycode(display, *key), False, 0);
    XFlush(display);
    return true;
}

// The window manager's part: the pings out, the longest wait for an answer so far, and the
// windows that ask to be shown or moved.
class TWindowManager
{
public:
    TWindowManager(Display *display, Window window, const char *awaited)
        : display_(display), window_(window), awaited_(awaited),
          protocols_(XInternAtom(display, "WM_PROTOCOLS", False)),
          ping_(XInternAtom(display, "_NET_WM_PING", False))
    {
        // A window answers a ping by sending it back to the root window, to the window
        // manager.
        const int errors = xErrors;
        XSelectInput(display, DefaultRootWindow(display),
                     SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display, False);
        ok_ = xErrors == errors;
    }

    // False when another window manager runs.
    bool Ok() const { return ok_; }
    // When the awaited window asked to be shown, or -1.
    double AwaitedShownAt() const { return awaitedAt_; }

    void Send(double now)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = protocols_;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(ping_);
        event.xclient.data.l[1] = ++serial_;
        event.xclient.data.l[2] = long(window_);
        XSendEvent(display_, window_, False, NoEventMask, &event);
        XFlush(display_);
        out_[serial_] = now;
    }

    void TakeEvents(double now)
    {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapRequest) {
                const Window asking = event.xmaprequest.window;
                if (awaited_ && awaitedAt_ < 0 && IsNamed(display_, asking, awaited_))
                    awaitedAt_ = now;
                XMapWindow(display_, asking);
                continue;
            }
            if (event.type == ConfigureRequest) {
                const XConfigureRequestEvent &request = event.xconfigurerequest;
                XWindowChanges changes = {};
                changes.x = request.x;
                changes.y = request.y;
                changes.width = request.width;
                changes.height = request.height;
                changes.border_width = request.border_width;
                changes.sibling = request.above;
                changes.stack_mode = request.detail;
                XConfigureWindow(display_, request.window, unsigned(request.value_mask), &changes);
                continue;
            }
            if (event.type != ClientMessage || event.xclient.message_type != protocols_ ||
                Atom(event.xclient.data.l[0]) != ping_)
                continue;
            const auto sent = out_.find(event.xclient.data.l[1]);
            if (sent == out_.end())
                continue;
            longest_ = std::max(longest_, now - sent->second);
            out_.erase(sent);
        }
    }

    bool AllAnswered() const { return out_.empty(); }

    // Counting the pings still out as unanswered until now.
    double Longest(double now) const
    {
        double longest = longest_;
        for (const auto &[serial, sent] : out_)
            longest = std::max(longest, now - sent);
        return longest;
    }

private:
    Display *display_;
    Window window_;
    const char *awaited_;
    bool ok_ = false;
    double awaitedAt_ = -1;
    Atom protocols_;
    Atom ping_;
    long serial_ = 0;
    std::map<long, double> out_;
    double longest_ = 0;
};

// Pings the window while Command runs, and for Settle milliseconds after.
int During(Display *display, Window window, double settle, char **command)
{
    TWindowManager manager(display, window, nullptr);
    if (!manager.Ok()) {
        std::fprintf(stderr, "box_text_paint: another window manager runs\n");
        return 1;
    }
    const double start = NowMs();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    double lastPing = -PingEveryMs;
    double ended = -1;
    for (;;) {
        const double now = NowMs();
        manager.TakeEvents(now);
        int status = 0;
        if (ended < 0 && waitpid(child, &status, WNOHANG) == child) {
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::fprintf(stderr, "box_text_paint: %s failed\n", command[0]);
                return 1;
            }
            ended = now;
        }
        if (ended >= 0 && now - ended >= settle && manager.AllAnswered())
            break;
        if (now - start > TimeoutMs) {
            std::fprintf(stderr, "box_text_paint: not settled within %.0f ms\n", TimeoutMs);
            return 1;
        }
        if (now - lastPing >= PingEveryMs) {
            manager.Send(now);
            lastPing = now;
        }
        const timespec pause{0, 500000};
        nanosleep(&pause, nullptr);
    }
    std::printf("%.1f %.1f\n", ended - start, manager.Longest(NowMs()));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 5 && std::strcmp(argv[2], "--during") == 0) {
        Display *display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return 2;
        XSetErrorHandler(CountError);
        return During(display, std::strtoul(argv[1], nullptr, 0), std::atof(argv[3]), argv + 4);
    }
    const char *windowName = nullptr;
    bool paste = false;
    if (argc == 4 && std::strcmp(argv[2], "--window") == 0)
        windowName = argv[3];
    else if (argc == 3 && std::strcmp(argv[2], "--paste") == 0)
        paste = true;
    else if (argc != 2) {
        std::fprintf(stderr,
                     "usage: %s MAIN-WINDOW-ID [--window NAME | --paste | --during SETTLE "
                     "COMMAND...]\n",
                     argv[0]);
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
    TWindowManager manager(display, window, windowName);
    if (!manager.Ok()) {
        std::fprintf(stderr, "box_text_paint: another window manager runs\n");
        return 1;
    }
    const double start = NowMs();
    if (!(paste ? PressKeys(display, {XK_Control_L, XK_v}) : PressKeys(display, {XK_Return}))) {
        std::fprintf(stderr, "box_text_paint: no XTest extension to press keys with\n");
        return 1;
    }
    double lastPing = -PingEveryMs;
    double shown = -1;
    for (;;) {
        const double now = NowMs();
        manager.TakeEvents(now);
        if (shown < 0 &&
            (windowName ? manager.AwaitedShownAt() >= 0 : ShowsText(display, window) == 1))
            shown = (windowName ? manager.AwaitedShownAt() : now) - start;
        if (shown >= 0 && (manager.AllAnswered() || now - start - shown > LastPingsMs))
            break;
        if (now - start > TimeoutMs) {
            std::fprintf(stderr, "box_text_paint: nothing shown within %.0f ms\n", TimeoutMs);
            return 1;
        }
        if (shown < 0 && now - lastPing >= PingEveryMs) {
            manager.Send(now);
            lastPing = now;
        }
        const timespec pause{0, 500000};
        nanosleep(&pause, nullptr);
    }
    std::printf("%.1f %.1f\n", shown, manager.Longest(NowMs()));
    return 0;
}
