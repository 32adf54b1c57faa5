// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "X11SelectionOwner.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>
#include <qpa/qplatformnativeinterface.h>

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

using TClockTime = std::chrono::steady_clock::time_point;

// How long Offer waits for the X server to give the selection.
constexpr std::chrono::seconds OfferWait{3};
// A reader that takes no part of a transfer for this long has gone away or given up, as the
// toolkit's clipboard judges it.
constexpr std::chrono::seconds Stalled{5};
// The most one part of a transfer carries: more costs the X server memory for nothing, fewer
// costs a round trip each.
constexpr std::uint32_t LargestPart = 4 << 20;
// STRING and TEXT are Latin-1, made from the UTF-8 this much at a time.
constexpr qsizetype Latin1Part = 4 << 20;

enum TAtom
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
    TimeProperty,
    AtomCount,
};
constexpr std::array<const char *, AtomCount> AtomNames = {
    "CLIPBOARD",    "TARGETS",    "TIMESTAMP",
    "MULTIPLE",     "INCR",       "UTF8_STRING",
    "TEXT",         "text/plain", "text/plain;charset=utf-8",
    "SAVE_TARGETS", "ATOM_PAIR",  "_PROJECT1_SELECTION_TIME",
};

int IndexOf(TX11SelectionOwner::TSelection Selection)
{
    return Selection == TX11SelectionOwner::TSelection::Clipboard ? 0 : 1;
}

// The toolkit's X11 connection keeps the time of the last event it saw and takes a selection
// with it; the server refuses a taking older than the last. Told ours, the toolkit's next copy
// is not refused.
void TellToolkitTime(xcb_timestamp_t Time)
{
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!native || !QGuiApplication::primaryScreen())
        return;
    using TSetTime = void (*)(QScreen *, xcb_timestamp_t);
    if (auto set = reinterpret_cast<TSetTime>(reinterpret_cast<void *>(
            native->nativeResourceFunctionForIntegration(QByteArrayLiteral("setapptime")))))
        set(QGuiApplication::primaryScreen(), Time);
}

// A reader in the middle of an incremental transfer.
struct TTransfer
{
    std::shared_ptr<TSelectionSource> Source;
    xcb_atom_t Type = XCB_NONE;
    bool Latin1 = false;
    std::int64_t Next = 0;            // the source's offset of what comes after Part
    std::shared_ptr<const char> Part; // what is being sent, from At on
    qsizetype PartSize = 0;
    qsizetype At = 0;
    bool Waiting = false; // the reader took the last part; the next is still being made
    TClockTime Deadline{};
};
using TTransferKey = std::pair<xcb_window_t, xcb_atom_t>; // the reader's window and property

} // namespace

struct TX11SelectionOwner::TState
{
    xcb_connection_t *Connection = nullptr;
    xcb_window_t Window = XCB_NONE;
    std::array<xcb_atom_t, AtomCount> Atoms{};
    std::uint32_t Part = 0;
    int WakeFd = -1;

    struct TOwned
    {
        std::shared_ptr<TSelectionSource> Source;
        bool Owned = false;
        xcb_timestamp_t Time = XCB_CURRENT_TIME;
        std::uint64_t Asked = 0;    // the generation of the latest offer
        std::uint64_t Answered = 0; // the generation the server last answered
        std::uint64_t Released = 0; // the generation last let go of
    };
    struct TRequest
    {
        int Selection;
        std::shared_ptr<TSelectionSource> Source; // null: let go
        std::uint64_t Generation;
        xcb_timestamp_t Time;
    };

    // What the window's thread and this one share.
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    bool Stopping = false;
    bool Broken = false;
    std::array<TOwned, 2> Selections;
    std::vector<TRequest> Requests;
    std::atomic<int> TransferCount = 0;

    ~TState()
    {
        if (Connection)
            xcb_disconnect(Connection);
        if (WakeFd >= 0)
            close(WakeFd);
    }

    void Wake() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(WakeFd, &one, sizeof one);
    }

    xcb_atom_t SelectionAtom(int Index) const
    {
        return Index == 0 ? Atoms[Clipboard] : xcb_atom_t(XCB_ATOM_PRIMARY);
    }
};

namespace {

// The thread's own work over the connection: taking the selections, answering requests,
// feeding transfers.
class TServer
{
public:
    explicit TServer(const std::shared_ptr<TX11SelectionOwner::TState> &State)
        : state_(*State), weak_(State), c_(State->Connection)
    {
    }

    void Run();

private:
    using TState = TX11SelectionOwner::TState;

    bool TakeRequests();
    void Handle(xcb_generic_event_t *Event);
    void Take(xcb_timestamp_t Time);
    void Cleared(const xcb_selection_clear_event_t &Event);
    void Answer(const xcb_selection_request_event_t &Request);
    bool AnswerTarget(xcb_window_t Requestor, xcb_atom_t Target, xcb_atom_t Property,
                      const std::shared_ptr<TSelectionSource> &Source, xcb_timestamp_t Time);
    bool StartData(xcb_window_t Requestor, xcb_atom_t Target, xcb_atom_t Property, bool Latin1,
                   const std::shared_ptr<TSelectionSource> &Source);
    bool FillPart(TTransfer &Transfer, TSelectionSource::TState &State);
    // Sends the next part; false once the transfer is over.
    bool SendNext(const TTransferKey &Key, TTransfer &Transfer);
    void End(std::map<TTransferKey, TTransfer>::iterator At);
    void DropWindow(xcb_window_t Window);
    void Feed();
    void LetGoOfFailed();
    int Timeout() const;
    void Watch(const std::shared_ptr<TSelectionSource> &Source);

    TState &state_;
    std::weak_ptr<TState> weak_;
    xcb_connection_t *c_;
    std::vector<TState::TRequest> waitingForTime_;
    std::map<TTransferKey, TTransfer> transfers_;
    std::vector<std::weak_ptr<TSelectionSource>> watched_;
};

void TServer::Run()
{
    while (TakeRequests()) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
            Handle(event);
            std::free(event);
        }
        if (xcb_connection_has_error(c_)) {
            const std::lock_guard lock(state_.Mutex);
            state_.Broken = true;
            for (TState::TOwned &owned : state_.Selections)
                owned = {};
            state_.Changed.notify_all();
            transfers_.clear();
        } else {
            Feed();
            LetGoOfFailed();
            xcb_flush(c_);
        }
        state_.TransferCount = int(transfers_.size());
        pollfd fds[2] = {{state_.WakeFd, POLLIN, 0}, {xcb_get_file_descriptor(c_), POLLIN, 0}};
        poll(fds, state_.Broken ? 1 : 2, Timeout());
        std::uint64_t wakes = 0;
        if (fds[0].revents & POLLIN) [[maybe_unused]]
            const ssize_t got = read(state_.WakeFd, &wakes, sizeof wakes);
    }
}

// Takes what the window's thread asked; false once it asks the thread to end.
bool TServer::TakeRequests()
{
    std::vector<TState::TRequest> requests;
    {
        const std::lock_guard lock(state_.Mutex);
        if (state_.Stopping)
            return false;
        requests.swap(state_.Requests);
    }
    for (TState::TRequest &request : requests) {
        if (!request.Source) {
            // Let go of before Drop returns, so that a taking at the same time comes after.
            xcb_set_selection_owner(c_, XCB_NONE, state_.SelectionAtom(request.Selection),
                                    request.Time);
            std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
            const std::lock_guard lock(state_.Mutex);
            state_.Selections[std::size_t(request.Selection)].Released = request.Generation;
            state_.Changed.notify_all();
            continue;
        }
        // ICCCM: a selection is taken at a time the server gave, never at "now"; a change of a
        // property of the thread's own window brings one.
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, state_.Window, state_.Atoms[TimeProperty],
                            XCB_ATOM_STRING, 8, 0, nullptr);
        waitingForTime_.push_back(std::move(request));
    }
    return true;
}

void TServer::Handle(xcb_generic_event_t *Event)
{
    switch (Event->response_type & 0x7f) {
    case 0: // an error: a request to a reader's window that is gone
        DropWindow(reinterpret_cast<xcb_generic_error_t *>(Event)->resource_id);
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto &notify = *reinterpret_cast<xcb_property_notify_event_t *>(Event);
        if (notify.window == state_.Window && notify.atom == state_.Atoms[TimeProperty]) {
            Take(notify.time);
            break;
        }
        const auto at = transfers_.find({notify.window, notify.atom});
        if (at != transfers_.end() && notify.state == XCB_PROPERTY_DELETE &&
            !SendNext(at->first, at->second))
            End(at);
        break;
    }
    case XCB_SELECTION_CLEAR:
        Cleared(*reinterpret_cast<xcb_selection_clear_event_t *>(Event));
        break;
    case XCB_SELECTION_REQUEST:
        Answer(*reinterpret_cast<xcb_selection_request_event_t *>(Event));
        break;
    default:
        break;
    }
}

void TServer::Take(xcb_timestamp_t Time)
{
    for (TState::TRequest &request : waitingForTime_) {
        const xcb_atom_t selection = state_.SelectionAtom(request.Selection);
        xcb_set_selection_owner(c_, state_.Window, selection, Time);
        xcb_get_selection_owner_reply_t *reply =
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr);
        const bool took = reply && reply->owner == state_.Window;
        std::free(reply);
        if (took)
            Watch(request.Source);
        const std::lock_guard lock(state_.Mutex);
        TState::TOwned &owned = state_.Selections[std::size_t(request.Selection)];
        // An offer overtaken by a later one or let go of meanwhile is not made.
        if (request.Generation != owned.Asked) {
            if (took && !owned.Owned)
                xcb_set_selection_owner(c_, XCB_NONE, selection, Time);
            continue;
        }
        owned.Answered = request.Generation;
        owned.Owned = took;
        owned.Source = took ? std::move(request.Source) : nullptr;
        owned.Time = Time;
    }
    if (!waitingForTime_.empty())
        state_.Changed.notify_all();
    waitingForTime_.clear();
}

void TServer::Cleared(const xcb_selection_clear_event_t &Event)
{
    const std::lock_guard lock(state_.Mutex);
    for (int i = 0; i < 2; ++i) {
        TState::TOwned &owned = state_.Selections[std::size_t(i)];
        // A clearing older than the taking was for an earlier one of ours.
        if (Event.selection == state_.SelectionAtom(i) && owned.Owned && Event.time >= owned.Time) {
            owned.Owned = false;
            owned.Source = nullptr;
        }
    }
}

void TServer::Answer(const xcb_selection_request_event_t &Request)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = Request.time;
    notify.requestor = Request.requestor;
    notify.selection = Request.selection;
    notify.target = Request.target;
    notify.property = XCB_NONE;

    std::shared_ptr<TSelectionSource> source;
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    {
        const std::lock_guard lock(state_.Mutex);
        for (int i = 0; i < 2; ++i) {
            const TState::TOwned &owned = state_.Selections[std::size_t(i)];
            if (Request.selection == state_.SelectionAtom(i) && owned.Owned) {
                source = owned.Source;
                time = owned.Time;
            }
        }
    }
    // A request made before the selection was taken is for the owner before.
    const bool current = source && (Request.time == XCB_CURRENT_TIME || Request.time >= time);
    // An old reader names no property: the target is its name.
    const xcb_atom_t property = Request.property == XCB_NONE ? Request.target : Request.property;
    if (current && Request.target == state_.Atoms[Multiple] && Request.property != XCB_NONE) {
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c_,
                                   xcb_get_property(c_, false, Request.requestor, Request.property,
                                                    XCB_ATOM_ANY, 0, 1 << 16),
                                   nullptr);
        if (reply && reply->format == 32) {
            auto *pairs = static_cast<xcb_atom_t *>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 8;
            bool refused = false;
            for (int i = 0; i < count; ++i)
                if (!AnswerTarget(Request.requestor, pairs[2 * i], pairs[2 * i + 1], source,
                                  time)) {
                    pairs[2 * i + 1] = XCB_NONE;
                    refused = true;
                }
            // ICCCM: the pairs refused are written back with None as their property.
            if (refused)
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Request.requestor, Request.property,
                                    reply->type, 32, std::uint32_t(count * 2), pairs);
            notify.property = Request.property;
        }
        std::free(reply);
    } else if (current && AnswerTarget(Request.requestor, Request.target, property, source, time)) {
        notify.property = property;
    }
    xcb_send_event(c_, false, Request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&notify));
}

bool TServer::AnswerTarget(xcb_window_t Requestor, xcb_atom_t Target, xcb_atom_t Property,
                           const std::shared_ptr<TSelectionSource> &Source, xcb_timestamp_t Time)
{
    const auto &atoms = state_.Atoms;
    if (Target == XCB_NONE || Property == XCB_NONE)
        return false;
    if (Target == atoms[Targets]) {
        // What the toolkit's clipboard offers for a text, in its order.
        const xcb_atom_t targets[] = {atoms[TextPlain], atoms[Utf8String],    XCB_ATOM_STRING,
                                      atoms[Text],      atoms[TextPlainUtf8], atoms[Targets],
                                      atoms[Multiple],  atoms[Timestamp],     atoms[SaveTargets]};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Requestor, Property, XCB_ATOM_ATOM, 32,
                            std::uint32_t(std::size(targets)), targets);
        return true;
    }
    if (Target == atoms[Timestamp]) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Requestor, Property, XCB_ATOM_INTEGER, 32, 1,
                            &Time);
        return true;
    }
    if (Target == atoms[Utf8String] || Target == atoms[TextPlain] || Target == atoms[TextPlainUtf8])
        return StartData(Requestor, Target, Property, false, Source);
    if (Target == XCB_ATOM_STRING || Target == atoms[Text])
        return StartData(Requestor, Target, Property, true, Source);
    return false;
}

// Answers with the text: at once when it is made and fits one request, else incrementally.
bool TServer::StartData(xcb_window_t Requestor, xcb_atom_t Target, xcb_atom_t Property, bool Latin1,
                        const std::shared_ptr<TSelectionSource> &Source)
{
    TTransfer transfer;
    transfer.Source = Source;
    transfer.Type = Target;
    transfer.Latin1 = Latin1;
    TSelectionSource::TState made = TSelectionSource::TState::Making;
    if (!FillPart(transfer, made))
        return false;
    const std::int64_t size = Source->Made();
    if (made == TSelectionSource::TState::Done && transfer.Next == size &&
        transfer.PartSize - transfer.At <= qsizetype(state_.Part)) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Requestor, Property, Target, 8,
                            std::uint32_t(transfer.PartSize - transfer.At),
                            transfer.Part.get() + transfer.At);
        return true;
    }
    // ICCCM: INCR's value is a lower bound of the size; Latin-1 takes one byte for each
    // character, at most four bytes of UTF-8.
    const std::uint32_t atLeast = std::uint32_t(
        std::min<std::int64_t>(Latin1 ? size / 4 : size, std::numeric_limits<std::int32_t>::max()));
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, Requestor, XCB_CW_EVENT_MASK, &mask);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Requestor, Property, state_.Atoms[Incr], 32, 1,
                        &atLeast);
    transfer.Deadline = std::chrono::steady_clock::now() + Stalled;
    transfers_[{Requestor, Property}] = std::move(transfer);
    return true;
}

// Takes the next part of the source into Transfer when the one it holds is sent; false when
// the source failed.
bool TServer::FillPart(TTransfer &Transfer, TSelectionSource::TState &State)
{
    TSelectionSource::TPiece piece;
    State = Transfer.Source->PieceAt(Transfer.Next, piece);
    if (State == TSelectionSource::TState::Failed)
        return false;
    if (Transfer.At < Transfer.PartSize || piece.Size == 0)
        return true;
    const qsizetype from = qsizetype(Transfer.Next - piece.Start);
    const qsizetype size = qsizetype(piece.Size);
    if (!Transfer.Latin1) {
        Transfer.Part = piece.Data;
        Transfer.PartSize = size;
        Transfer.At = from;
        Transfer.Next = piece.Start + size;
        return true;
    }
    // Made up to a character's start, as the toolkit makes it: each character not in Latin-1
    // one "?".
    const char *bytes = piece.Data.get();
    qsizetype to = std::min(size, from + Latin1Part);
    while (to < size && (static_cast<unsigned char>(bytes[to]) & 0xc0) == 0x80)
        ++to;
    auto latin1 =
        std::make_shared<QByteArray>(QString::fromUtf8(bytes + from, to - from).toLatin1());
    Transfer.Part = std::shared_ptr<const char>(latin1, latin1->constData());
    Transfer.PartSize = latin1->size();
    Transfer.At = 0;
    Transfer.Next = piece.Start + to;
    return true;
}

bool TServer::SendNext(const TTransferKey &Key, TTransfer &Transfer)
{
    TSelectionSource::TState made = TSelectionSource::TState::Making;
    // Parts made of nothing (Latin-1 of nothing) are passed over.
    while (Transfer.At >= Transfer.PartSize) {
        const std::int64_t next = Transfer.Next;
        if (!FillPart(Transfer, made))
            return false;
        if (Transfer.At < Transfer.PartSize)
            break;
        if (made == TSelectionSource::TState::Done && Transfer.Next >= Transfer.Source->Made()) {
            // The end: a part of no bytes.
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Key.first, Key.second, Transfer.Type, 8,
                                0, nullptr);
            return false;
        }
        if (Transfer.Next == next) {
            Transfer.Waiting = true;
            return true;
        }
    }
    const qsizetype size =
        std::min<qsizetype>(Transfer.PartSize - Transfer.At, qsizetype(state_.Part));
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Key.first, Key.second, Transfer.Type, 8,
                        std::uint32_t(size), Transfer.Part.get() + Transfer.At);
    Transfer.At += size;
    if (Transfer.At >= Transfer.PartSize) {
        Transfer.Part = nullptr; // a piece sent is not kept
        Transfer.PartSize = Transfer.At = 0;
    }
    Transfer.Waiting = false;
    Transfer.Deadline = std::chrono::steady_clock::now() + Stalled;
    return true;
}

void TServer::End(std::map<TTransferKey, TTransfer>::iterator At)
{
    const xcb_window_t window = At->first.first;
    transfers_.erase(At);
    const bool more =
        std::any_of(transfers_.begin(), transfers_.end(),
                    [window](const auto &other) { return other.first.first == window; });
    if (!more) {
        const std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
    }
}

void TServer::DropWindow(xcb_window_t Window)
{
    for (auto at = transfers_.begin(); at != transfers_.end();)
        at = at->first.first == Window ? transfers_.erase(at) : std::next(at);
}

// Sends on to the readers that waited for more of their source, and drops those that stopped
// reading.
void TServer::Feed()
{
    const TClockTime now = std::chrono::steady_clock::now();
    for (auto at = transfers_.begin(); at != transfers_.end();) {
        const auto next = std::next(at);
        if (at->second.Waiting ? !SendNext(at->first, at->second) : now >= at->second.Deadline)
            End(at);
        at = next;
    }
}

// A source that failed is no offer any more: the selection goes, so that another program's
// reading finds nothing rather than a text cut short.
void TServer::LetGoOfFailed()
{
    const std::lock_guard lock(state_.Mutex);
    for (int i = 0; i < 2; ++i) {
        TState::TOwned &owned = state_.Selections[std::size_t(i)];
        TSelectionSource::TPiece piece;
        if (owned.Owned && owned.Source->PieceAt(0, piece) == TSelectionSource::TState::Failed) {
            xcb_set_selection_owner(c_, XCB_NONE, state_.SelectionAtom(i), owned.Time);
            owned.Owned = false;
            owned.Source = nullptr;
        }
    }
}

int TServer::Timeout() const
{
    const TClockTime now = std::chrono::steady_clock::now();
    std::optional<TClockTime> soonest;
    for (const auto &[key, transfer] : transfers_)
        if (!transfer.Waiting && (!soonest || transfer.Deadline < *soonest))
            soonest = transfer.Deadline;
    if (!soonest)
        return -1;
    using namespace std::chrono;
    return int(std::clamp<std::int64_t>(duration_cast<milliseconds>(*soonest - now).count() + 1, 0,
                                        60000));
}

// The thread is woken as the source is made; the source may outlive it.
void TServer::Watch(const std::shared_ptr<TSelectionSource> &Source)
{
    watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                  [](const auto &source) { return source.expired(); }),
                   watched_.end());
    for (const auto &source : watched_)
        if (source.lock() == Source)
            return;
    watched_.push_back(Source);
    Source->Watch([weak = weak_] {
        if (const auto state = weak.lock())
            state->Wake();
    });
}

} // namespace

TX11SelectionOwner::TX11SelectionOwner(const QByteArray &DisplayName)
    : state_(std::make_shared<TState>())
{
    TState &state = *state_;
    state.Connection =
        xcb_connect(DisplayName.isEmpty() ? nullptr : DisplayName.constData(), nullptr);
    if (xcb_connection_has_error(state.Connection))
        return;
    state.WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const xcb_setup_t *setup = xcb_get_setup(state.Connection);
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    if (state.WakeFd < 0 || !screen)
        return;
    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies;
    for (std::size_t i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(state.Connection, false,
                                     std::uint16_t(std::strlen(AtomNames[i])), AtomNames[i]);
    for (std::size_t i = 0; i < AtomCount; ++i) {
        xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(state.Connection, cookies[i], nullptr);
        state.Atoms[i] = reply ? reply->atom : XCB_NONE;
        std::free(reply);
    }
    // Each part within the largest request, less the change-property request's own 24 bytes.
    const std::uint64_t largest =
        std::uint64_t(xcb_get_maximum_request_length(state.Connection)) * 4;
    state.Part = std::uint32_t(std::min<std::uint64_t>(LargestPart, largest - 24));
    state.Window = xcb_generate_id(state.Connection);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(state.Connection, XCB_COPY_FROM_PARENT, state.Window, screen->root, 0, 0, 1,
                      1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    xcb_flush(state.Connection);
    thread_ = std::thread([state = state_] { TServer(state).Run(); });
}

TX11SelectionOwner::~TX11SelectionOwner()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(state_->Mutex);
        state_->Stopping = true;
    }
    state_->Wake();
    thread_.join();
}

bool TX11SelectionOwner::Connected() const
{
    return thread_.joinable();
}

bool TX11SelectionOwner::Offer(TSelection Selection, std::shared_ptr<TSelectionSource> Source)
{
    if (!Connected() || !Source)
        return false;
    const auto index = std::size_t(IndexOf(Selection));
    std::unique_lock lock(state_->Mutex);
    TState::TOwned &owned = state_->Selections[index];
    const std::uint64_t generation = ++owned.Asked;
    state_->Requests.push_back({int(index), std::move(Source), generation, XCB_CURRENT_TIME});
    state_->Wake();
    state_->Changed.wait_for(lock, OfferWait,
                             [&] { return owned.Answered == generation || state_->Broken; });
    if (owned.Answered != generation || !owned.Owned)
        return false;
    const xcb_timestamp_t time = owned.Time;
    lock.unlock();
    TellToolkitTime(time);
    return true;
}

bool TX11SelectionOwner::Owns(TSelection Selection) const
{
    const std::lock_guard lock(state_->Mutex);
    return state_->Selections[std::size_t(IndexOf(Selection))].Owned;
}

std::shared_ptr<TSelectionSource> TX11SelectionOwner::Offered(TSelection Selection) const
{
    const std::lock_guard lock(state_->Mutex);
    const TState::TOwned &owned = state_->Selections[std::size_t(IndexOf(Selection))];
    return owned.Owned ? owned.Source : nullptr;
}

void TX11SelectionOwner::Drop(TSelection Selection)
{
    if (!Connected())
        return;
    const auto index = std::size_t(IndexOf(Selection));
    std::unique_lock lock(state_->Mutex);
    TState::TOwned &owned = state_->Selections[index];
    const std::uint64_t generation = ++owned.Asked; // an offer still waiting is not made
    if (!owned.Owned)
        return;
    owned.Owned = false;
    owned.Source = nullptr;
    state_->Requests.push_back({int(index), nullptr, generation, owned.Time});
    state_->Wake();
    state_->Changed.wait_for(lock, OfferWait,
                             [&] { return owned.Released >= generation || state_->Broken; });
}

int TX11SelectionOwner::Transfers() const
{
    return state_->TransferCount;
}
