// xselection/: the X selections the text box serves and reads itself, over one connection.
#include "XConnection.h"

#include <algorithm>
#include <cstring>

#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr std::array<const char *, std::size_t(TXAtom::Count)> AtomNames = {
    "CLIPBOARD",
    "TARGETS",
    "TIMESTAMP",
    "MULTIPLE",
    "INCR",
    "UTF8_STRING",
    "TEXT",
    "text/plain",
    "text/plain;charset=utf-8",
    "SAVE_TARGETS",
    "ATOM_PAIR",
    "XdndSelection",
    "_PROJECT1_SELECTION_TIME",
    "_PROJECT1_SELECTION",
};

// The most one part of a transfer carries: more costs the X server memory for nothing, fewer
// costs a round trip each.
constexpr std::uint32_t LargestUsefulPart = 4 << 20;

} // namespace

TXConnection::TXConnection()
{
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c_))
        return;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (; screen.rem && screenNumber > 0; --screenNumber)
        xcb_screen_next(&screen);
    if (wake_ < 0 || !screen.rem)
        return;
    root_ = screen.data->root;
    std::array<xcb_intern_atom_cookie_t, AtomNames.size()> cookies;
    for (std::size_t i = 0; i < AtomNames.size(); ++i)
        cookies[i] = xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(AtomNames[i])), AtomNames[i]);
    bool interned = true;
    for (std::size_t i = 0; i < AtomNames.size(); ++i) {
        const TXReply<xcb_intern_atom_reply_t> reply{
            xcb_intern_atom_reply(c_, cookies[i], nullptr)};
        atoms_[i] = reply ? reply->atom : XCB_NONE;
        interned = interned && reply;
    }
    // Each part within the largest request, less the change-property request's own 24 bytes.
    const std::uint64_t largest = std::uint64_t(xcb_get_maximum_request_length(c_)) * 4;
    largestPart_ = std::uint32_t(std::min<std::uint64_t>(LargestUsefulPart, largest - 24));
    window_ = MakeWindow();
    xcb_flush(c_);
    ready_ = interned && !xcb_connection_has_error(c_);
}

TXConnection::~TXConnection()
{
    if (c_)
        xcb_disconnect(c_);
    if (wake_ >= 0)
        close(wake_);
}

bool TXConnection::Broken() const
{
    return xcb_connection_has_error(c_) != 0;
}

xcb_window_t TXConnection::MakeWindow()
{
    const xcb_window_t window = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    return window;
}

void TXConnection::Watch(xcb_window_t Window, std::uint32_t Events)
{
    ++watched_[Window][Events];
    SetMask(Window);
}

void TXConnection::Unwatch(xcb_window_t Window, std::uint32_t Events)
{
    const auto at = watched_.find(Window);
    if (at == watched_.end())
        return;
    const auto count = at->second.find(Events);
    if (count != at->second.end() && --count->second == 0)
        at->second.erase(count);
    SetMask(Window);
    if (at->second.empty())
        watched_.erase(at);
}

void TXConnection::SetMask(xcb_window_t Window)
{
    std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
    for (const auto &[events, count] : watched_[Window])
        mask |= events;
    xcb_change_window_attributes(c_, Window, XCB_CW_EVENT_MASK, &mask);
}

void TXConnection::Wake() const
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

void TXConnection::Woken() const
{
    std::uint64_t wakes = 0;
    [[maybe_unused]] const ssize_t got = read(wake_, &wakes, sizeof wakes);
}
