// xselection/: the X selections the text box serves and reads itself, over one connection.
#pragma once

#include "SelectionState.h"

#include <chrono>
#include <list>
#include <optional>

// The selections' thread's work as a reader of other programs' selections: each read learns the
// X server's time (ICCCM: a request carries a time the server gave, never "now"), asks the owner
// for the names it offers, then for the text under the best of them, and follows the
// incremental transfer of a big one, piece by piece, with a window of its own, made for the read
// and destroyed after it, so that nothing an owner still sends for an abandoned read reaches the
// next one. A read ends as soon as the owner's window goes, or the owner stops answering.
class TSelectionReads
{
public:
    explicit TSelectionReads(TXSelections::TState &State);
    ~TSelectionReads();
    TSelectionReads(const TSelectionReads &) = delete;
    TSelectionReads &operator=(const TSelectionReads &) = delete;

    void Start(TXSelections::TState::TNewRead New);
    // A read that is not started ends at once.
    static void Refuse(TXRead &Read, TXReadEnd End) { Read.Ended(End); }
    // An event that may be a read's.
    void Handle(const xcb_generic_event_t &Event);
    // Ends the reads cancelled or timed out.
    void Tick();
    std::optional<std::chrono::steady_clock::time_point> NextDeadline() const;
    // The connection is lost: every read ends.
    void Lost();

private:
    enum class TStep
    {
        Time,        // the X server's time asked for, which the requests carry
        Targets,     // the names offered asked for
        Value,       // the text asked for
        Incremental, // its pieces coming
    };
    struct TReading
    {
        std::shared_ptr<TXRead> Read;
        xcb_atom_t Selection = XCB_NONE;
        xcb_timestamp_t Time = XCB_CURRENT_TIME;
        xcb_window_t Window = XCB_NONE;
        xcb_window_t Owner = XCB_NONE;
        TStep Step = TStep::Time;
        xcb_atom_t Target = XCB_NONE;
        std::chrono::steady_clock::time_point Deadline;
    };
    using TReadings = std::list<TReading>;

    void Ask(TReading &Reading, xcb_atom_t Target);
    // Each step; Running while the read goes on.
    TXReadEnd Told(TReading &Reading, const xcb_selection_notify_event_t &Event);
    TXReadEnd Chose(TReading &Reading, const xcb_get_property_reply_t *Targets);
    TXReadEnd Valued(TReading &Reading, const xcb_get_property_reply_t &Value);
    TXReadEnd Piece(TReading &Reading);
    // Whether the value is text of the kind asked for: bytes of its type, or pieces' header.
    bool IsText(const TReading &Reading, const xcb_get_property_reply_t &Value) const;
    // The window's property, deleted as it is taken if Delete.
    TXReply<xcb_get_property_reply_t> TakeProperty(const TReading &Reading, bool Delete);
    // Hands the bytes over; false once the reader will take no more.
    bool Take(TReading &Reading, const xcb_get_property_reply_t &Value);
    TReadings::iterator End(TReadings::iterator At, TXReadEnd End);

    TXSelections::TState &state_;
    TXConnection &x_;
    xcb_connection_t *c_;
    TReadings readings_;
};
