// xselection/: the X selections the text box serves and reads itself, over one connection.
#pragma once

#include "SelectionState.h"

#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// The selections' thread's work as their owner: taking the clipboard and the primary selection,
// answering other programs' requests as the toolkit's clipboard answers for a text, and feeding
// their incremental transfers as the sources are made. A source let go of goes on a thread of
// its own: its end may wait for the threads making it, which nothing here waits for.
class TSelectionServer
{
public:
    TSelectionServer(TXSelections::TState &State, std::weak_ptr<TXSelections::TState> Weak);
    ~TSelectionServer();
    TSelectionServer(const TSelectionServer &) = delete;
    TSelectionServer &operator=(const TSelectionServer &) = delete;

    // The offers and lettings go asked for.
    void Take(std::vector<TXSelections::TState::TRequest> &Requests);
    // An event that may be the owner's.
    void Handle(const xcb_generic_event_t &Event);
    // Feeds the transfers that waited for their source, drops the stalled ones and lets go of
    // failed sources.
    void Tick();
    // The milliseconds until the next transfer stalls; -1: none.
    std::optional<std::chrono::steady_clock::time_point> NextDeadline() const;
    // The connection is lost: nothing is owned any more.
    void Lost();

private:
    using TClockTime = std::chrono::steady_clock::time_point;
    using TState = TXSelections::TState;

    // A reader in the middle of an incremental transfer.
    struct TTransfer
    {
        std::shared_ptr<TSelectionSource> Source;
        xcb_atom_t Type = XCB_NONE;
        bool Latin1 = false;
        std::int64_t Next = 0;            // the source's offset of what comes after Part
        std::shared_ptr<const char> Part; // what is being sent, from At on
        std::int64_t PartSize = 0;
        std::int64_t At = 0;
        bool Waiting = false; // the reader took the last part; the next is still being made
        TClockTime Deadline{};
    };
    using TTransferKey = std::pair<xcb_window_t, xcb_atom_t>; // the reader's window and property
    using TTransfers = std::map<TTransferKey, TTransfer>;

    void Took(xcb_timestamp_t Time);
    void Cleared(const xcb_selection_clear_event_t &Event);
    void Answer(const xcb_selection_request_event_t &Request);
    bool AnswerMultiple(const xcb_selection_request_event_t &Request,
                        const std::shared_ptr<TSelectionSource> &Source, xcb_timestamp_t Time);
    bool AnswerTarget(xcb_window_t Requestor, xcb_atom_t Target, xcb_atom_t Property,
                      const std::shared_ptr<TSelectionSource> &Source, xcb_timestamp_t Time);
    bool StartData(xcb_window_t Requestor, xcb_atom_t Type, xcb_atom_t Property, bool Latin1,
                   const std::shared_ptr<TSelectionSource> &Source);
    bool FillPart(TTransfer &Transfer, TSelectionSource::TState &State);
    // Sends the next part; false once the transfer is over.
    bool SendNext(const TTransferKey &Key, TTransfer &Transfer);
    TTransfers::iterator End(TTransfers::iterator At);
    void DropWindow(xcb_window_t Window);
    void LetGoOfFailed();
    void Watch(const std::shared_ptr<TSelectionSource> &Source);
    // A source no longer held here, let go of on a thread of its own.
    static void LetGo(std::shared_ptr<TSelectionSource> Source);

    TState &state_;
    std::weak_ptr<TState> weak_;
    TXConnection &x_;
    xcb_connection_t *c_;
    std::vector<TState::TRequest> waitingForTime_;
    TTransfers transfers_;
    std::vector<std::weak_ptr<TSelectionSource>> watched_;
};
