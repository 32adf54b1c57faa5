// xselection/: the X selections the text box serves and reads itself, over one connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// Text another program may read, as UTF-8, possibly still being made while it is read. Called
// from the selections' thread while another thread makes it.
class TSelectionSource
{
public:
    virtual ~TSelectionSource() = default;

    enum class TState
    {
        Making, // more is to come
        Done,
        Failed, // nothing of it may be served
    };
    // A finished piece: its bytes, held for as long as the piece is, and the offset of its
    // first byte in the whole.
    struct TPiece
    {
        std::shared_ptr<const char> Data;
        std::int64_t Size = 0;
        std::int64_t Start = 0;
    };
    // The piece that holds byte Offset, if it is made; Size stays 0 while it is not, and at
    // the end.
    virtual TState PieceAt(std::int64_t Offset, TPiece &Piece) const = 0;
    // The bytes made so far.
    virtual std::int64_t Made() const = 0;
    // Whether it failed; unlike the calls above, this one does not ask for it to be made.
    virtual bool HasFailed() const = 0;
    // Wake is called, on any thread, each time a piece is finished and when the making ends.
    virtual void Watch(std::function<void()> Wake) = 0;
};
