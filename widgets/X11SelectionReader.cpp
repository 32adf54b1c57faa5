// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "X11SelectionReader.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;

// A property's whole value, in the 4-byte units the request counts in.
constexpr std::uint32_t WholeValue = 0x1fffffff;

template <class T> struct TFree
{
    void operator()(T *p) const { std::free(p); }
};
template <class T> using TReply = std::unique_ptr<T, TFree<T>>;
using TEvent = TReply<xcb_generic_event_t>;

// The names a read uses, interned once for the connection.
struct TAtoms
{
    xcb_atom_t Clipboard = XCB_NONE;
    xcb_atom_t Targets = XCB_NONE;
    xcb_atom_t Utf8String = XCB_NONE;
    xcb_atom_t Utf8Text = XCB_NONE;
    xcb_atom_t Incr = XCB_NONE;
    xcb_atom_t Property = XCB_NONE; // where the owners put what is asked for
};

// The connection every read goes over, one read at a time, made at the first and kept while it
// works. It is to the display the toolkit was started on, which DISPLAY names.
class TConnection
{
public:
    TConnection() = default;
    TConnection(const TConnection &) = delete;
    TConnection &operator=(const TConnection &) = delete;
    ~TConnection() { Drop(); }

    // Whether it is there, made anew after it was lost.
    bool Ready()
    {
        if (c_ && !xcb_connection_has_error(c_))
            return true;
        Drop();
        int screen = 0;
        c_ = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(c_)) {
            Drop();
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (; it.rem && screen > 0; --screen)
            xcb_screen_next(&it);
        if (!it.rem) {
            Drop();
            return false;
        }
        root_ = it.data->root;
        return Intern();
    }

    xcb_connection_t *C() const { return c_; }
    xcb_window_t Root() const { return root_; }
    const TAtoms &Atoms() const { return atoms_; }

    // Takes and drops what came for the reads before.
    void Drain()
    {
        while (TEvent event{xcb_poll_for_event(c_)})
            ;
    }

private:
    bool Intern()
    {
        const std::array<const char *, 6> names{"CLIPBOARD",   "TARGETS",
                                                "UTF8_STRING", "text/plain;charset=utf-8",
                                                "INCR",        "PROJECT1_SELECTION"};
        std::array<xcb_intern_atom_cookie_t, names.size()> cookies;
        for (std::size_t i = 0; i < names.size(); ++i)
            cookies[i] = xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(names[i])), names[i]);
        std::array<xcb_atom_t *, names.size()> into{&atoms_.Clipboard,  &atoms_.Targets,
                                                    &atoms_.Utf8String, &atoms_.Utf8Text,
                                                    &atoms_.Incr,       &atoms_.Property};
        bool all = true;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const TReply<xcb_intern_atom_reply_t> reply{
                xcb_intern_atom_reply(c_, cookies[i], nullptr)};
            *into[i] = reply ? reply->atom : XCB_NONE;
            all = all && reply;
        }
        if (!all)
            Drop();
        return all;
    }

    void Drop()
    {
        if (c_)
            xcb_disconnect(c_);
        c_ = nullptr;
    }

    xcb_connection_t *c_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    TAtoms atoms_;
};

std::mutex &ConnectionMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Never destroyed: a read may still be ending while static objects go at the program's end.
TConnection &Connection()
{
    static auto *connection = new TConnection;
    return *connection;
}

// Latin-1, as STRING is, in UTF-8.
std::string Utf8OfLatin1(std::string_view latin1)
{
    std::string utf8;
    utf8.reserve(latin1.size() + latin1.size() / 8);
    for (const char c : latin1) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            utf8 += c;
        } else {
            utf8 += char(0xC0 | (u >> 6));
            utf8 += char(0x80 | (u & 0x3F));
        }
    }
    return utf8;
}

} // namespace

TX11ReadOptions &X11ReadOptions()
{
    static TX11ReadOptions options;
    return options;
}

bool OnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// One read over the connection: a window of its own for the owner to put the text on, made
// for this read and destroyed after it, so that nothing an owner still sends for an abandoned
// read reaches the next one.
struct TX11SelectionReader::TState
{
    TX11SelectionReader &Reader;
    TConnection &X;
    xcb_connection_t *C;
    xcb_atom_t Selection;
    xcb_window_t Window = XCB_NONE;
    xcb_window_t Owner = XCB_NONE;
    TClock::time_point Deadline;

    TState(TX11SelectionReader &reader, TConnection &x, TX11Selection which)
        : Reader(reader), X(x), C(x.C()),
          Selection(which == TX11Selection::Clipboard ? x.Atoms().Clipboard
                                                      : xcb_atom_t(XCB_ATOM_PRIMARY))
    {
    }
    TState(const TState &) = delete;
    TState &operator=(const TState &) = delete;

    ~TState()
    {
        if (Window != XCB_NONE)
            xcb_destroy_window(C, Window);
        if (Owner != XCB_NONE) {
            const std::uint32_t none = 0;
            xcb_change_window_attributes(C, Owner, XCB_CW_EVENT_MASK, &none);
        }
        xcb_flush(C);
    }

    TX11ReadEnd Read()
    {
        const TReply<xcb_get_selection_owner_reply_t> owner{
            xcb_get_selection_owner_reply(C, xcb_get_selection_owner(C, Selection), nullptr)};
        if (!owner)
            return TX11ReadEnd::NoConnection;
        if (owner->owner == XCB_NONE)
            return TX11ReadEnd::NoOwner;
        // Told when the owner's window goes, so that a read is not left waiting for it.
        Owner = owner->owner;
        const std::uint32_t watch = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(C, Owner, XCB_CW_EVENT_MASK, &watch);
        Window = xcb_generate_id(C);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(C, XCB_COPY_FROM_PARENT, Window, X.Root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);

        xcb_atom_t target = XCB_NONE;
        const TX11ReadEnd chosen = Choose(target);
        if (chosen != TX11ReadEnd::Running)
            return chosen;
        TReply<xcb_get_property_reply_t> value;
        const TX11ReadEnd asked = Convert(target, value);
        if (asked != TX11ReadEnd::Running)
            return asked;
        if (value->type == X.Atoms().Incr)
            return ReadIncrementally(*value);
        const auto length = std::uint64_t(xcb_get_property_value_length(value.get()));
        Reader.size_ = length;
        Take(*value);
        return TX11ReadEnd::Read;
    }

    // The name to ask for, from what the owner offers; where it will not say, the ones every
    // owner of text knows.
    TX11ReadEnd Choose(xcb_atom_t &target)
    {
        const TAtoms &atoms = X.Atoms();
        TReply<xcb_get_property_reply_t> targets;
        const TX11ReadEnd asked = Convert(atoms.Targets, targets);
        if (asked == TX11ReadEnd::Refused) {
            target = atoms.Utf8String;
            return TX11ReadEnd::Running;
        }
        if (asked != TX11ReadEnd::Running)
            return asked;
        const auto *offered =
            static_cast<const xcb_atom_t *>(xcb_get_property_value(targets.get()));
        const std::size_t count = targets->format == 32 ? targets->value_len : 0;
        for (const xcb_atom_t wanted :
             {atoms.Utf8String, atoms.Utf8Text, xcb_atom_t(XCB_ATOM_STRING)})
            for (std::size_t i = 0; i < count; ++i)
                if (offered[i] == wanted) {
                    target = wanted;
                    return TX11ReadEnd::Running;
                }
        return TX11ReadEnd::NoText;
    }

    // Asks the owner for the selection as Target and takes the value it puts on the window.
    TX11ReadEnd Convert(xcb_atom_t target, TReply<xcb_get_property_reply_t> &value)
    {
        xcb_convert_selection(C, Window, Selection, target, X.Atoms().Property, XCB_CURRENT_TIME);
        xcb_flush(C);
        Deadline = TClock::now() + X11ReadOptions().Timeout;
        for (;;) {
            TEvent event;
            const TX11ReadEnd waited = Wait(event);
            if (waited != TX11ReadEnd::Running)
                return waited;
            if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY)
                continue;
            const auto *told = reinterpret_cast<const xcb_selection_notify_event_t *>(event.get());
            if (told->requestor != Window || told->selection != Selection)
                continue;
            if (told->property == XCB_NONE)
                return TX11ReadEnd::Refused;
            value = TakeProperty();
            return value ? TX11ReadEnd::Running : TX11ReadEnd::Refused;
        }
    }

    // A big text, in pieces: each time the owner puts one on the window, it is taken and
    // deleted, which asks for the next, until the empty one.
    TX11ReadEnd ReadIncrementally(const xcb_get_property_reply_t &header)
    {
        if (xcb_get_property_value_length(&header) >= 4) {
            std::uint32_t size = 0;
            std::memcpy(&size, xcb_get_property_value(&header), 4);
            Reader.size_ = size;
        }
        Deadline = TClock::now() + X11ReadOptions().Timeout;
        for (;;) {
            TEvent event;
            const TX11ReadEnd waited = Wait(event);
            if (waited != TX11ReadEnd::Running)
                return waited;
            if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto *told = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
            if (told->window != Window || told->atom != X.Atoms().Property ||
                told->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            if (X11ReadOptions().BeforePiece)
                X11ReadOptions().BeforePiece(Reader.read_);
            if (Reader.cancelled_)
                return TX11ReadEnd::Cancelled;
            const TReply<xcb_get_property_reply_t> piece = TakeProperty();
            if (!piece)
                return TX11ReadEnd::OwnerGone;
            if (xcb_get_property_value_length(piece.get()) == 0)
                return TX11ReadEnd::Read;
            Take(*piece);
            Deadline = TClock::now() + X11ReadOptions().Timeout;
        }
    }

    // The window's property, deleted as it is read.
    TReply<xcb_get_property_reply_t> TakeProperty()
    {
        return TReply<xcb_get_property_reply_t>{
            xcb_get_property_reply(C,
                                   xcb_get_property(C, 1, Window, X.Atoms().Property,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, WholeValue),
                                   nullptr)};
    }

    void Take(const xcb_get_property_reply_t &value)
    {
        const std::string_view bytes(static_cast<const char *>(xcb_get_property_value(&value)),
                                     std::size_t(xcb_get_property_value_length(&value)));
        if (value.type == XCB_ATOM_STRING)
            Reader.bytes_(Utf8OfLatin1(bytes));
        else
            Reader.bytes_(bytes);
        Reader.read_ += bytes.size();
    }

    // The next event, or how the read ends without one: cancelled, the owner gone or silent
    // past the deadline, the connection lost.
    TX11ReadEnd Wait(TEvent &event)
    {
        for (;;) {
            if (Reader.cancelled_)
                return TX11ReadEnd::Cancelled;
            event.reset(xcb_poll_for_event(C));
            if (event)
                return OwnerWentWith(*event) ? TX11ReadEnd::OwnerGone : TX11ReadEnd::Running;
            if (xcb_connection_has_error(C))
                return TX11ReadEnd::NoConnection;
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now());
            if (left.count() <= 0)
                return TX11ReadEnd::TimedOut;
            std::array<pollfd, 2> fds{pollfd{xcb_get_file_descriptor(C), POLLIN, 0},
                                      pollfd{Reader.wake_, POLLIN, 0}};
            poll(fds.data(), fds.size(), int(std::min<std::int64_t>(left.count(), 1000)));
        }
    }

    // Whether Event says the owner's window is gone: destroyed, or already gone when it was
    // to be watched.
    bool OwnerWentWith(const xcb_generic_event_t &event) const
    {
        if (event.response_type == 0) {
            const auto &error = reinterpret_cast<const xcb_generic_error_t &>(event);
            return error.error_code == XCB_WINDOW && error.resource_id == Owner;
        }
        if ((event.response_type & 0x7F) == XCB_DESTROY_NOTIFY)
            return reinterpret_cast<const xcb_destroy_notify_event_t &>(event).window == Owner;
        return false;
    }
};

TX11SelectionReader::TX11SelectionReader(TX11Selection Which, TBytes Bytes, TEnded Ended)
    : bytes_(std::move(Bytes)), ended_(std::move(Ended)),
      wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    try {
        thread_ = std::thread([this, Which] { Run(Which); });
    } catch (...) {
        if (wake_ >= 0)
            close(wake_);
        throw;
    }
}

TX11SelectionReader::~TX11SelectionReader()
{
    Cancel();
    thread_.join();
    if (wake_ >= 0)
        close(wake_);
}

void TX11SelectionReader::Cancel()
{
    cancelled_ = true;
    if (wake_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
    }
}

void TX11SelectionReader::Run(TX11Selection which)
{
    TX11ReadEnd end = TX11ReadEnd::NoConnection;
    {
        const std::lock_guard lock(ConnectionMutex());
        TConnection &x = Connection();
        if (x.Ready()) {
            x.Drain();
            try {
                TState state(*this, x, which);
                end = state.Read();
            } catch (const std::bad_alloc &) {
                end = TX11ReadEnd::OutOfMemory;
            }
        }
    }
    end_ = end;
    ended_(end);
}
