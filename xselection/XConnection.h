// xselection/: the X selections the text box serves and reads itself, over one connection.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

// A reply or an event of the X connection, freed as it goes.
template <class T> struct TXFree
{
    void operator()(T *Reply) const { std::free(Reply); }
};
template <class T> using TXReply = std::unique_ptr<T, TXFree<T>>;
using TXEvent = TXReply<xcb_generic_event_t>;

// The names the selections use, interned once for the connection.
enum class TXAtom
{
    Clipboard,
    Targets,
    Timestamp,
    Multiple,
    Incr,
    Utf8String,
    Text,
    TextPlain,
    TextPlainUtf8,
    SaveTargets,
    AtomPair,
    XdndSelection,
    TakingTime, // a property of the connection's window, changed to learn the server's time
    Received,   // where the owners of what is read put it
    Count,
};

// The connection to the display the toolkit uses, as DISPLAY names it, with an unmapped window
// of its own, the names interned, and a wake-up the other threads write to. It is used by one
// thread; only Wake may be called from any.
class TXConnection
{
public:
    TXConnection();
    ~TXConnection();
    TXConnection(const TXConnection &) = delete;
    TXConnection &operator=(const TXConnection &) = delete;

    // Whether all of it is there.
    bool Ready() const { return ready_; }
    bool Broken() const;

    xcb_connection_t *C() const { return c_; }
    xcb_window_t Root() const { return root_; }
    xcb_window_t Window() const { return window_; }
    xcb_atom_t operator[](TXAtom Atom) const { return atoms_[std::size_t(Atom)]; }
    // The most bytes one change of a property may carry.
    std::uint32_t LargestPart() const { return largestPart_; }

    // A window of its own, unmapped, told of changes to its properties; destroyed by the caller.
    xcb_window_t MakeWindow();

    // Other programs' windows are watched for several reasons at once (a reader in the middle
    // of a transfer, the owner of a selection being read): each adds its events to the mask the
    // connection has on the window, and takes them back when done.
    void Watch(xcb_window_t Window, std::uint32_t Events);
    void Unwatch(xcb_window_t Window, std::uint32_t Events);
    // The window is gone: nothing is watched on it any more.
    void Forget(xcb_window_t Window) { watched_.erase(Window); }

    int WakeFd() const { return wake_; }
    void Wake() const;
    // Takes the wakes written so far.
    void Woken() const;

private:
    void SetMask(xcb_window_t Window);

    xcb_connection_t *c_ = nullptr;
    bool ready_ = false;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    std::array<xcb_atom_t, std::size_t(TXAtom::Count)> atoms_{};
    std::uint32_t largestPart_ = 0;
    int wake_ = -1;
    // For each watched window, how many watch each event.
    std::map<xcb_window_t, std::map<std::uint32_t, int>> watched_;
};
