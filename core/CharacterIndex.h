// core/: the text and its bytes, with no widget.
#pragma once

#include "PieceTable.h"
#include "TextDocument.h"

#include <cstdint>
#include <optional>
#include <vector>

// Character offsets into the whole of a text, as a copy of it counts them, beside the byte
// positions the text keeps: what a screen reader counts in. Counting a long text takes a while,
// so some positions are remembered with their offsets, about every Spacing bytes, as far as
// asked for; an edit forgets those after it.
class TCharacterIndex
{
public:
    static constexpr std::int64_t Spacing = 4096;

    std::int64_t OffsetOf(const TPieceTable &Text, std::int64_t Position);
    std::int64_t PositionOf(const TPieceTable &Text, std::int64_t Offset);
    std::int64_t Count(const TPieceTable &Text);

    void Reset()
    {
        known_.assign(1, TPoint{});
        count_.reset();
    }
    void Edited(const TTextChange &Change);

private:
    struct TPoint
    {
        std::int64_t Position = 0;
        std::int64_t Offset = 0;
    };
    // The last known point at or before a position or an offset, counting on as far as needed.
    TPoint Before(const TPieceTable &Text, std::int64_t Position, std::int64_t Offset);

    std::vector<TPoint> known_ = {TPoint{}};
    std::optional<std::int64_t> count_;
};
