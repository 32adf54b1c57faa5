// xselection/: the X selections the text box serves and reads itself, over one connection.
#pragma once

#include "XConnection.h"
#include "XSelections.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <vector>

struct TXSelections::TState
{
    TXConnection X;

    // What the other threads and the selections' thread share, under Mutex.
    mutable std::mutex Mutex;
    std::condition_variable Changed;
    bool Stopping = false;
    bool Broken = false;

    // The clipboard's and the primary selection's offer.
    struct TOwned
    {
        std::shared_ptr<TSelectionSource> Source;
        bool Owned = false;
        xcb_timestamp_t Time = XCB_CURRENT_TIME;
        std::uint64_t Asked = 0;    // the generation of the latest offer
        std::uint64_t Answered = 0; // the generation the server last answered
        std::uint64_t Released = 0; // the generation last let go of
    };
    std::array<TOwned, 2> Selections;
    // An offer to make, or a selection to let go of, with the source it held.
    struct TRequest
    {
        bool Offer;
        std::size_t Selection;
        std::shared_ptr<TSelectionSource> Source;
        std::uint64_t Generation;
        xcb_timestamp_t Time;
    };
    std::vector<TRequest> Requests;
    // A read to start.
    struct TNewRead
    {
        std::shared_ptr<TXRead> Read;
        TXSelection Selection;
    };
    std::vector<TNewRead> NewReads;

    std::atomic<int> TransferCount = 0;

    xcb_atom_t SelectionAtom(TXSelection Selection) const
    {
        switch (Selection) {
        case TXSelection::Clipboard:
            return X[TXAtom::Clipboard];
        case TXSelection::Primary:
            return XCB_ATOM_PRIMARY;
        case TXSelection::Drop:
            return X[TXAtom::XdndSelection];
        }
        return XCB_NONE;
    }
};

// The index of an offer of the clipboard or the primary selection.
inline std::size_t OfferIndex(TXSelection Selection)
{
    return Selection == TXSelection::Primary ? 1 : 0;
}
inline TXSelection OfferedSelection(std::size_t Index)
{
    return Index == 1 ? TXSelection::Primary : TXSelection::Clipboard;
}
