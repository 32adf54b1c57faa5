// core/: the text and its bytes, with no widget.
#include "CharacterIndex.h"

#include "TextDecoding.h"

#include <algorithm>

TCharacterIndex::TPoint TCharacterIndex::Before(const TPieceTable &Text, std::int64_t Position,
                                                std::int64_t Offset)
{
    while (known_.back().Position < Text.Size() && known_.back().Position + Spacing <= Position &&
           known_.back().Offset <= Offset) {
        const TPoint last = known_.back();
        std::int64_t at = 0;
        const std::int64_t counted =
            CountCharacters(Text, last.Position, last.Position + Spacing, &at);
        known_.push_back({at, last.Offset + counted});
    }
    // Positions and offsets rise together.
    const auto after = std::partition_point(known_.begin(), known_.end(), [&](const TPoint &Point) {
        return Point.Position <= Position && Point.Offset <= Offset;
    });
    return *std::prev(after);
}

std::int64_t TCharacterIndex::OffsetOf(const TPieceTable &Text, std::int64_t Position)
{
    Position = std::clamp<std::int64_t>(Position, 0, Text.Size());
    // With points at 4096 and 8192, position 10000 leaves 1808 bytes to count.
    const TPoint from = Before(Text, Position, INT64_MAX);
    return from.Offset + CountCharacters(Text, from.Position, Position);
}

std::int64_t TCharacterIndex::PositionOf(const TPieceTable &Text, std::int64_t Offset)
{
    Offset = std::max<std::int64_t>(0, Offset);
    const TPoint from = Before(Text, INT64_MAX, Offset);
    return AdvanceCharacters(Text, from.Position, Offset - from.Offset);
}

std::int64_t TCharacterIndex::Count(const TPieceTable &Text)
{
    if (!count_)
        count_ = OffsetOf(Text, Text.Size());
    return *count_;
}

void TCharacterIndex::Edited(const TTextChange &Change)
{
    count_.reset();
    // A point just before the edit may stand between a CR and the LF the edit moved away.
    std::erase_if(known_, [&](const TPoint &Point) {
        return Point.Position > 0 && Point.Position >= Change.From - 1;
    });
}
