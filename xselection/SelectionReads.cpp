// xselection/: the X selections the text box serves and reads itself, over one connection.
#include "SelectionReads.h"

#include <cstring>
#include <new>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

// A property's whole value, in the 4-byte units the request counts in.
constexpr std::uint32_t WholeValue = 0x1fffffff;

// Latin-1, as STRING is, in UTF-8.
std::string Utf8OfLatin1(std::string_view Latin1)
{
    std::string utf8;
    utf8.reserve(Latin1.size() + Latin1.size() / 8);
    for (const char c : Latin1) {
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

TSelectionReads::TSelectionReads(TXSelections::TState &State)
    : state_(State), x_(State.X), c_(State.X.C())
{
}

TSelectionReads::~TSelectionReads()
{
    for (auto at = readings_.begin(); at != readings_.end();)
        at = End(at, TXReadEnd::Cancelled);
}

void TSelectionReads::Start(TXSelections::TState::TNewRead New)
{
    TReading &reading = readings_.emplace_back();
    reading.Read = std::move(New.Read);
    reading.Selection = state_.SelectionAtom(New.Selection);
    const auto at = std::prev(readings_.end());
    const TXReply<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, reading.Selection), nullptr)};
    if (!owner) {
        End(at, TXReadEnd::NoConnection);
        return;
    }
    if (owner->owner == XCB_NONE) {
        End(at, TXReadEnd::NoOwner);
        return;
    }
    // Told when the owner's window goes, so that a read is not left waiting for it.
    reading.Owner = owner->owner;
    x_.Watch(reading.Owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    reading.Window = x_.MakeWindow();
    // A change of a property of the read's window brings the time.
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, reading.Window, x_[TXAtom::TakingTime],
                        XCB_ATOM_STRING, 8, 0, nullptr);
    reading.Deadline = TClock::now() + XOptions().ReadTimeout;
}

void TSelectionReads::Ask(TReading &Reading, xcb_atom_t Target)
{
    xcb_convert_selection(c_, Reading.Window, Reading.Selection, Target, x_[TXAtom::Received],
                          Reading.Time);
    Reading.Deadline = TClock::now() + XOptions().ReadTimeout;
}

void TSelectionReads::Handle(const xcb_generic_event_t &Event)
{
    const std::uint8_t kind = Event.response_type & 0x7f;
    for (auto at = readings_.begin(); at != readings_.end();) {
        TReading &reading = *at;
        TXReadEnd end = TXReadEnd::Running;
        try {
            if (kind == XCB_SELECTION_NOTIFY) {
                const auto &told = reinterpret_cast<const xcb_selection_notify_event_t &>(Event);
                if (told.requestor == reading.Window && told.selection == reading.Selection)
                    end = Told(reading, told);
            } else if (kind == XCB_PROPERTY_NOTIFY) {
                const auto &changed = reinterpret_cast<const xcb_property_notify_event_t &>(Event);
                if (changed.window == reading.Window && changed.atom == x_[TXAtom::TakingTime] &&
                    reading.Step == TStep::Time) {
                    reading.Time = changed.time;
                    reading.Step = TStep::Targets;
                    Ask(reading, x_[TXAtom::Targets]);
                } else if (changed.window == reading.Window &&
                           changed.atom == x_[TXAtom::Received] &&
                           changed.state == XCB_PROPERTY_NEW_VALUE &&
                           reading.Step == TStep::Incremental) {
                    end = Piece(reading);
                }
            } else if (kind == XCB_DESTROY_NOTIFY) {
                if (reinterpret_cast<const xcb_destroy_notify_event_t &>(Event).window ==
                    reading.Owner)
                    end = TXReadEnd::OwnerGone;
            } else if (kind == 0) {
                // The owner's window already gone when it was to be watched.
                const auto &error = reinterpret_cast<const xcb_generic_error_t &>(Event);
                if (error.error_code == XCB_WINDOW && error.resource_id == reading.Owner)
                    end = TXReadEnd::OwnerGone;
            }
        } catch (const std::bad_alloc &) {
            end = TXReadEnd::OutOfMemory;
        }
        if (end == TXReadEnd::OwnerGone) {
            x_.Forget(reading.Owner);
            reading.Owner = XCB_NONE;
        }
        at = end == TXReadEnd::Running ? std::next(at) : End(at, end);
    }
}

TXReadEnd TSelectionReads::Told(TReading &Reading, const xcb_selection_notify_event_t &Event)
{
    if (Reading.Step == TStep::Targets) {
        if (Event.property == XCB_NONE) {
            // An owner that will not say what it offers: the name every owner of text knows.
            Reading.Step = TStep::Value;
            Reading.Target = x_[TXAtom::Utf8String];
            Ask(Reading, Reading.Target);
            return TXReadEnd::Running;
        }
        return Chose(Reading, TakeProperty(Reading, true).get());
    }
    if (Reading.Step != TStep::Value)
        return TXReadEnd::Running;
    if (Event.property == XCB_NONE)
        return TXReadEnd::Refused;
    // Left on the window until it is known to be wanted: deleting a big one's header asks for
    // its first piece.
    const TXReply<xcb_get_property_reply_t> value = TakeProperty(Reading, false);
    return value ? Valued(Reading, *value) : TXReadEnd::Refused;
}

// The best of the names offered: UTF-8 as either name says, else Latin-1, else TEXT in the type
// its bytes are in, else text/plain as UTF-8, as the toolkit serves it.
TXReadEnd TSelectionReads::Chose(TReading &Reading, const xcb_get_property_reply_t *Targets)
{
    const bool atoms = Targets && Targets->format == 32 && Targets->type == XCB_ATOM_ATOM;
    const auto *offered =
        atoms ? static_cast<const xcb_atom_t *>(xcb_get_property_value(Targets)) : nullptr;
    const std::size_t count = atoms ? Targets->value_len : 0;
    for (const xcb_atom_t wanted :
         {x_[TXAtom::Utf8String], x_[TXAtom::TextPlainUtf8], xcb_atom_t(XCB_ATOM_STRING),
          x_[TXAtom::Text], x_[TXAtom::TextPlain]})
        for (std::size_t i = 0; i < count; ++i)
            if (offered[i] == wanted) {
                Reading.Step = TStep::Value;
                Reading.Target = wanted;
                Ask(Reading, wanted);
                return TXReadEnd::Running;
            }
    return TXReadEnd::NoText;
}

TXReadEnd TSelectionReads::Valued(TReading &Reading, const xcb_get_property_reply_t &Value)
{
    TXRead &read = *Reading.Read;
    if (Value.type == x_[TXAtom::Incr]) {
        // A big text, in pieces: each time the owner puts one on the window, it is taken and
        // deleted, which asks for the next, until the empty one; deleting the header asks for
        // the first. The header's value, if any (xclip gives none), is a lower bound of the size.
        std::uint32_t size = 0;
        if (Value.format == 32 && xcb_get_property_value_length(&Value) >= 4)
            std::memcpy(&size, xcb_get_property_value(&Value), 4);
        read.size_ = size;
        if (read.sink_.Announced && !read.sink_.Announced(size))
            return TXReadEnd::TooBig;
        xcb_delete_property(c_, Reading.Window, x_[TXAtom::Received]);
        Reading.Step = TStep::Incremental;
        Reading.Deadline = TClock::now() + XOptions().ReadTimeout;
        return TXReadEnd::Running;
    }
    xcb_delete_property(c_, Reading.Window, x_[TXAtom::Received]);
    if (!IsText(Reading, Value))
        return TXReadEnd::Refused;
    read.size_ = std::uint64_t(xcb_get_property_value_length(&Value));
    return Take(Reading, Value) ? TXReadEnd::Read : TXReadEnd::TooBig;
}

TXReadEnd TSelectionReads::Piece(TReading &Reading)
{
    TXRead &read = *Reading.Read;
    if (XOptions().BeforePiece)
        XOptions().BeforePiece(read.read_);
    if (read.cancelled_)
        return TXReadEnd::Cancelled;
    const TXReply<xcb_get_property_reply_t> piece = TakeProperty(Reading, true);
    if (!piece)
        return TXReadEnd::OwnerGone;
    if (xcb_get_property_value_length(piece.get()) == 0)
        return TXReadEnd::Read;
    if (!IsText(Reading, *piece))
        return TXReadEnd::Refused;
    if (!Take(Reading, *piece))
        return TXReadEnd::TooBig;
    Reading.Deadline = TClock::now() + XOptions().ReadTimeout;
    return TXReadEnd::Running;
}

bool TSelectionReads::IsText(const TReading &Reading, const xcb_get_property_reply_t &Value) const
{
    if (Value.format != 8)
        return false;
    // TEXT names no encoding: the reply's type does, and only these two are read.
    if (Reading.Target == x_[TXAtom::Text])
        return Value.type == XCB_ATOM_STRING || Value.type == x_[TXAtom::Utf8String];
    return Value.type == Reading.Target;
}

TXReply<xcb_get_property_reply_t> TSelectionReads::TakeProperty(const TReading &Reading,
                                                                bool Delete)
{
    return TXReply<xcb_get_property_reply_t>{
        xcb_get_property_reply(c_,
                               xcb_get_property(c_, Delete, Reading.Window, x_[TXAtom::Received],
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, WholeValue),
                               nullptr)};
}

bool TSelectionReads::Take(TReading &Reading, const xcb_get_property_reply_t &Value)
{
    TXRead &read = *Reading.Read;
    const std::string_view bytes(static_cast<const char *>(xcb_get_property_value(&Value)),
                                 std::size_t(xcb_get_property_value_length(&Value)));
    read.read_ += bytes.size();
    if (Value.type == XCB_ATOM_STRING)
        return read.sink_.Bytes(Utf8OfLatin1(bytes));
    return read.sink_.Bytes(bytes);
}

void TSelectionReads::Tick()
{
    const auto now = TClock::now();
    for (auto at = readings_.begin(); at != readings_.end();) {
        if (at->Read->cancelled_)
            at = End(at, TXReadEnd::Cancelled);
        else if (now >= at->Deadline)
            at = End(at, TXReadEnd::TimedOut);
        else
            ++at;
    }
}

std::optional<std::chrono::steady_clock::time_point> TSelectionReads::NextDeadline() const
{
    std::optional<TClock::time_point> soonest;
    for (const TReading &reading : readings_)
        if (!soonest || reading.Deadline < *soonest)
            soonest = reading.Deadline;
    return soonest;
}

void TSelectionReads::Lost()
{
    for (auto at = readings_.begin(); at != readings_.end();)
        at = End(at, TXReadEnd::NoConnection);
}

TSelectionReads::TReadings::iterator TSelectionReads::End(TReadings::iterator At, TXReadEnd End)
{
    if (At->Window != XCB_NONE)
        xcb_destroy_window(c_, At->Window);
    if (At->Owner != XCB_NONE)
        x_.Unwatch(At->Owner, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    At->Read->Ended(End);
    return readings_.erase(At);
}
