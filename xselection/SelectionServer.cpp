// xselection/: the X selections the text box serves and reads itself, over one connection.
#include "SelectionServer.h"

#include "XTime.h"
#include "core/LetGoAside.h"

#include <QString>

#include <algorithm>
#include <limits>

namespace {

// STRING is Latin-1, made from the UTF-8 this much at a time.
constexpr std::int64_t Latin1Part = 4 << 20;

// What a reader's window in the middle of a transfer is watched for: its deleting each part,
// and its going away, so that a reader killed meanwhile is not waited for.
constexpr std::uint32_t ReaderEvents =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

} // namespace

TSelectionServer::TSelectionServer(TXSelections::TState &State,
                                   std::weak_ptr<TXSelections::TState> Weak)
    : state_(State), weak_(std::move(Weak)), x_(State.X), c_(State.X.C())
{
}

TSelectionServer::~TSelectionServer()
{
    for (auto &[key, transfer] : transfers_)
        LetGo(std::move(transfer.Source));
}

void TSelectionServer::LetGo(std::shared_ptr<TSelectionSource> Source)
{
    // The last hold on it ends it: that is done on a thread of its own. Another's is only let go.
    if (Source && Source.use_count() == 1)
        LetGoAside(std::move(Source));
}

void TSelectionServer::Take(std::vector<TState::TRequest> &Requests)
{
    for (TState::TRequest &request : Requests) {
        const xcb_atom_t selection = state_.SelectionAtom(OfferedSelection(request.Selection));
        if (!request.Offer) {
            // Let go of before Drop returns, so that a taking at the same time comes after.
            xcb_set_selection_owner(c_, XCB_NONE, selection, request.Time);
            const TXReply<xcb_get_input_focus_reply_t> synced{
                xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)};
            {
                const std::lock_guard lock(state_.Mutex);
                state_.Selections[request.Selection].Released = request.Generation;
                state_.Changed.notify_all();
            }
            LetGo(std::move(request.Source));
            continue;
        }
        // ICCCM: a selection is taken at a time the server gave, never at "now"; a change of a
        // property of the thread's own window brings one.
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, x_.Window(), x_[TXAtom::TakingTime],
                            XCB_ATOM_STRING, 8, 0, nullptr);
        waitingForTime_.push_back(std::move(request));
    }
    Requests.clear();
}

void TSelectionServer::Handle(const xcb_generic_event_t &Event)
{
    switch (Event.response_type & 0x7f) {
    case 0: // an error: a request to a reader's window that is gone
        DropWindow(reinterpret_cast<const xcb_generic_error_t &>(Event).resource_id);
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto &notify = reinterpret_cast<const xcb_property_notify_event_t &>(Event);
        if (notify.window == x_.Window() && notify.atom == x_[TXAtom::TakingTime]) {
            Took(notify.time);
            break;
        }
        const auto at = transfers_.find({notify.window, notify.atom});
        if (at != transfers_.end() && notify.state == XCB_PROPERTY_DELETE &&
            !SendNext(at->first, at->second))
            End(at);
        break;
    }
    case XCB_SELECTION_CLEAR:
        Cleared(reinterpret_cast<const xcb_selection_clear_event_t &>(Event));
        break;
    case XCB_SELECTION_REQUEST:
        Answer(reinterpret_cast<const xcb_selection_request_event_t &>(Event));
        break;
    case XCB_DESTROY_NOTIFY:
        DropWindow(reinterpret_cast<const xcb_destroy_notify_event_t &>(Event).window);
        break;
    default:
        break;
    }
}

void TSelectionServer::Took(xcb_timestamp_t Time)
{
    std::vector<std::shared_ptr<TSelectionSource>> gone;
    for (TState::TRequest &request : waitingForTime_) {
        const xcb_atom_t selection = state_.SelectionAtom(OfferedSelection(request.Selection));
        xcb_set_selection_owner(c_, x_.Window(), selection, Time);
        const TXReply<xcb_get_selection_owner_reply_t> reply{
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr)};
        const bool took = reply && reply->owner == x_.Window();
        if (took)
            Watch(request.Source);
        const std::lock_guard lock(state_.Mutex);
        TState::TOwned &owned = state_.Selections[request.Selection];
        // An offer overtaken by a later one or let go of meanwhile is not made.
        if (request.Generation != owned.Asked) {
            if (took && !owned.Owned)
                xcb_set_selection_owner(c_, XCB_NONE, selection, Time);
            gone.push_back(std::move(request.Source));
            continue;
        }
        owned.Answered = request.Generation;
        owned.Owned = took;
        gone.push_back(std::exchange(owned.Source, took ? std::move(request.Source) : nullptr));
        gone.push_back(std::move(request.Source));
        owned.Time = Time;
    }
    if (!waitingForTime_.empty()) {
        const std::lock_guard lock(state_.Mutex);
        state_.Changed.notify_all();
    }
    waitingForTime_.clear();
    for (std::shared_ptr<TSelectionSource> &source : gone)
        LetGo(std::move(source));
}

void TSelectionServer::Cleared(const xcb_selection_clear_event_t &Event)
{
    std::shared_ptr<TSelectionSource> gone;
    const std::lock_guard lock(state_.Mutex);
    for (std::size_t i = 0; i < state_.Selections.size(); ++i) {
        TState::TOwned &owned = state_.Selections[i];
        // A clearing older than the taking was for an earlier one of ours.
        if (Event.selection == state_.SelectionAtom(OfferedSelection(i)) && owned.Owned &&
            NotBefore(Event.time, owned.Time)) {
            owned.Owned = false;
            gone = std::move(owned.Source);
        }
    }
    LetGo(std::move(gone));
}

void TSelectionServer::Answer(const xcb_selection_request_event_t &Request)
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
        for (std::size_t i = 0; i < state_.Selections.size(); ++i) {
            const TState::TOwned &owned = state_.Selections[i];
            if (Request.selection == state_.SelectionAtom(OfferedSelection(i)) && owned.Owned) {
                source = owned.Source;
                time = owned.Time;
            }
        }
    }
    // A request made before the selection was taken is for the owner before.
    const bool current =
        source && (Request.time == XCB_CURRENT_TIME || NotBefore(Request.time, time));
    // An old reader names no property: the target is its name.
    const xcb_atom_t property = Request.property == XCB_NONE ? Request.target : Request.property;
    if (current && Request.target == x_[TXAtom::Multiple] && Request.property != XCB_NONE) {
        if (AnswerMultiple(Request, source, time))
            notify.property = Request.property;
    } else if (current && AnswerTarget(Request.requestor, Request.target, property, source, time)) {
        notify.property = property;
    }
    xcb_send_event(c_, false, Request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&notify));
    LetGo(std::move(source));
}

// Each pair of the request's list a target and its property; ICCCM: the pairs refused are written
// back with None as their property.
bool TSelectionServer::AnswerMultiple(const xcb_selection_request_event_t &Request,
                                      const std::shared_ptr<TSelectionSource> &Source,
                                      xcb_timestamp_t Time)
{
    const TXReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        c_,
        xcb_get_property(c_, false, Request.requestor, Request.property, XCB_ATOM_ANY, 0, 1 << 16),
        nullptr)};
    if (!reply || reply->format != 32)
        return false;
    auto *pairs = static_cast<xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 8;
    bool refused = false;
    for (int i = 0; i < count; ++i)
        if (!AnswerTarget(Request.requestor, pairs[2 * i], pairs[2 * i + 1], Source, Time)) {
            pairs[2 * i + 1] = XCB_NONE;
            refused = true;
        }
    if (refused)
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Request.requestor, Request.property,
                            reply->type, 32, std::uint32_t(count * 2), pairs);
    return true;
}

bool TSelectionServer::AnswerTarget(xcb_window_t Requestor, xcb_atom_t Target, xcb_atom_t Property,
                                    const std::shared_ptr<TSelectionSource> &Source,
                                    xcb_timestamp_t Time)
{
    if (Target == XCB_NONE || Property == XCB_NONE)
        return false;
    if (Target == x_[TXAtom::Targets]) {
        // What the toolkit's clipboard offers for a text, in its order.
        const xcb_atom_t targets[] = {
            x_[TXAtom::TextPlain], x_[TXAtom::Utf8String],    XCB_ATOM_STRING,
            x_[TXAtom::Text],      x_[TXAtom::TextPlainUtf8], x_[TXAtom::Targets],
            x_[TXAtom::Multiple],  x_[TXAtom::Timestamp],     x_[TXAtom::SaveTargets]};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Requestor, Property, XCB_ATOM_ATOM, 32,
                            std::uint32_t(std::size(targets)), targets);
        return true;
    }
    if (Target == x_[TXAtom::Timestamp]) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Requestor, Property, XCB_ATOM_INTEGER, 32, 1,
                            &Time);
        return true;
    }
    if (Target == x_[TXAtom::Utf8String] || Target == x_[TXAtom::TextPlain] ||
        Target == x_[TXAtom::TextPlainUtf8])
        return StartData(Requestor, Target, Property, false, Source);
    // TEXT is answered in the type its bytes are in: Latin-1, STRING.
    if (Target == XCB_ATOM_STRING || Target == x_[TXAtom::Text])
        return StartData(Requestor, XCB_ATOM_STRING, Property, true, Source);
    return false;
}

// Answers with the text in a property of type Type: at once when it is made and fits one
// request, else incrementally.
bool TSelectionServer::StartData(xcb_window_t Requestor, xcb_atom_t Type, xcb_atom_t Property,
                                 bool Latin1, const std::shared_ptr<TSelectionSource> &Source)
{
    TTransfer transfer;
    transfer.Source = Source;
    transfer.Type = Type;
    transfer.Latin1 = Latin1;
    TSelectionSource::TState made = TSelectionSource::TState::Making;
    if (!FillPart(transfer, made))
        return false;
    const std::int64_t size = Source->Made();
    if (made == TSelectionSource::TState::Done && transfer.Next == size &&
        transfer.PartSize - transfer.At <= std::int64_t(x_.LargestPart())) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Requestor, Property, Type, 8,
                            std::uint32_t(transfer.PartSize - transfer.At),
                            transfer.Part.get() + transfer.At);
        return true;
    }
    // ICCCM: INCR's value is a lower bound of the size; Latin-1 takes one byte for each
    // character, at most four bytes of UTF-8.
    const std::uint32_t atLeast = std::uint32_t(
        std::min<std::int64_t>(Latin1 ? size / 4 : size, std::numeric_limits<std::int32_t>::max()));
    // A reader asking again into the same property starts over.
    if (const auto at = transfers_.find({Requestor, Property}); at != transfers_.end())
        End(at);
    x_.Watch(Requestor, ReaderEvents);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Requestor, Property, x_[TXAtom::Incr], 32, 1,
                        &atLeast);
    transfer.Deadline = std::chrono::steady_clock::now() + XOptions().ServeTimeout;
    transfers_.emplace(TTransferKey{Requestor, Property}, std::move(transfer));
    return true;
}

// Takes the next part of the source into Transfer when the one it holds is sent; false when
// the source failed.
bool TSelectionServer::FillPart(TTransfer &Transfer, TSelectionSource::TState &State)
{
    TSelectionSource::TPiece piece;
    State = Transfer.Source->PieceAt(Transfer.Next, piece);
    if (State == TSelectionSource::TState::Failed)
        return false;
    if (Transfer.At < Transfer.PartSize || piece.Size == 0)
        return true;
    const std::int64_t from = Transfer.Next - piece.Start;
    const std::int64_t size = piece.Size;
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
    std::int64_t to = std::min(size, from + Latin1Part);
    while (to < size && (static_cast<unsigned char>(bytes[to]) & 0xc0) == 0x80)
        ++to;
    auto latin1 = std::make_shared<QByteArray>(
        QString::fromUtf8(bytes + from, qsizetype(to - from)).toLatin1());
    Transfer.Part = std::shared_ptr<const char>(latin1, latin1->constData());
    Transfer.PartSize = latin1->size();
    Transfer.At = 0;
    Transfer.Next = piece.Start + to;
    return true;
}

bool TSelectionServer::SendNext(const TTransferKey &Key, TTransfer &Transfer)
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
    const std::int64_t size =
        std::min<std::int64_t>(Transfer.PartSize - Transfer.At, std::int64_t(x_.LargestPart()));
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, Key.first, Key.second, Transfer.Type, 8,
                        std::uint32_t(size), Transfer.Part.get() + Transfer.At);
    Transfer.At += size;
    if (Transfer.At >= Transfer.PartSize) {
        Transfer.Part = nullptr; // a piece sent is not kept
        Transfer.PartSize = Transfer.At = 0;
    }
    Transfer.Waiting = false;
    Transfer.Deadline = std::chrono::steady_clock::now() + XOptions().ServeTimeout;
    return true;
}

TSelectionServer::TTransfers::iterator TSelectionServer::End(TTransfers::iterator At)
{
    x_.Unwatch(At->first.first, ReaderEvents);
    LetGo(std::move(At->second.Source));
    return transfers_.erase(At);
}

void TSelectionServer::DropWindow(xcb_window_t Window)
{
    bool dropped = false;
    for (auto at = transfers_.begin(); at != transfers_.end();)
        if (at->first.first == Window) {
            LetGo(std::move(at->second.Source));
            at = transfers_.erase(at);
            dropped = true;
        } else {
            ++at;
        }
    if (dropped)
        x_.Forget(Window);
}

// Sends on to the readers that waited for more of their source, drops those that stopped
// reading, and lets go of sources that failed.
void TSelectionServer::Tick()
{
    const TClockTime now = std::chrono::steady_clock::now();
    for (auto at = transfers_.begin(); at != transfers_.end();) {
        if (at->second.Waiting ? !SendNext(at->first, at->second) : now >= at->second.Deadline)
            at = End(at);
        else
            ++at;
    }
    LetGoOfFailed();
    state_.TransferCount = int(transfers_.size());
}

// A source that failed is no offer any more: the selection goes, so that another program's
// reading finds nothing rather than a text cut short.
void TSelectionServer::LetGoOfFailed()
{
    std::vector<std::shared_ptr<TSelectionSource>> gone;
    {
        const std::lock_guard lock(state_.Mutex);
        for (std::size_t i = 0; i < state_.Selections.size(); ++i) {
            TState::TOwned &owned = state_.Selections[i];
            if (owned.Owned && owned.Source->HasFailed()) {
                xcb_set_selection_owner(c_, XCB_NONE, state_.SelectionAtom(OfferedSelection(i)),
                                        owned.Time);
                owned.Owned = false;
                gone.push_back(std::move(owned.Source));
            }
        }
    }
    for (std::shared_ptr<TSelectionSource> &source : gone)
        LetGo(std::move(source));
}

std::optional<std::chrono::steady_clock::time_point> TSelectionServer::NextDeadline() const
{
    std::optional<TClockTime> soonest;
    for (const auto &[key, transfer] : transfers_)
        if (!transfer.Waiting && (!soonest || transfer.Deadline < *soonest))
            soonest = transfer.Deadline;
    return soonest;
}

void TSelectionServer::Lost()
{
    std::vector<std::shared_ptr<TSelectionSource>> gone;
    {
        const std::lock_guard lock(state_.Mutex);
        for (TState::TOwned &owned : state_.Selections) {
            gone.push_back(std::move(owned.Source));
            owned.Owned = false;
        }
        state_.Changed.notify_all();
    }
    for (auto &[key, transfer] : transfers_)
        gone.push_back(std::move(transfer.Source));
    transfers_.clear();
    state_.TransferCount = 0;
    for (std::shared_ptr<TSelectionSource> &source : gone)
        LetGo(std::move(source));
}

// The thread is woken as the source is made; the source may outlive it.
void TSelectionServer::Watch(const std::shared_ptr<TSelectionSource> &Source)
{
    watched_.erase(std::remove_if(watched_.begin(), watched_.end(),
                                  [](const auto &Watched) { return Watched.expired(); }),
                   watched_.end());
    for (const auto &source : watched_)
        if (source.lock() == Source)
            return;
    watched_.push_back(Source);
    Source->Watch([weak = weak_] {
        if (const auto state = weak.lock())
            state->X.Wake();
    });
}
