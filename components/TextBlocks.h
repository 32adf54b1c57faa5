#pragma once

#include "PieceTable.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The pieces of a text that a view lays out one at a time: paragraphs, found only where asked for,
// and a paragraph longer than ChunkBound cut into chunks, so that no layout ever holds more than
// about ChunkBound bytes. A chunk ends at a character boundary, found from nearby bytes alone.

struct TBlock
{
    std::int64_t Start = 0;
    std::int64_t End = 0;
    std::int64_t ParagraphEnd = 0; // where the paragraph's CR LF stands, or the text's end

    bool EndsParagraph() const { return End == ParagraphEnd; }
    bool operator==(const TBlock &) const = default;
};

// The characters of a run of bytes, and for each of them the byte, counted from the run's start,
// at which it begins; Offsets has one more entry, the run's length. A CR or an LF that is not
// part of a CR LF is the second byte of a character that did not decode: it shows as nothing, and
// belongs to the character before it.
struct TDecoded
{
    QString Text;
    std::vector<std::int32_t> Offsets;

    // The character index at or after the byte Offset.
    qsizetype IndexOf(std::int64_t Offset) const;
};

class TTextBlocks
{
public:
    // Small enough that laying out a chunk with no place to break, the slowest case, takes a
    // millisecond or two; a chunk is a hundred or more lines of the box.
    static constexpr std::int64_t ChunkBound = 4 * 1024;

    static TBlock BlockAt(const TPieceTable &Text, std::int64_t Position);
    static std::optional<TBlock> Next(const TPieceTable &Text, const TBlock &Block);
    static std::optional<TBlock> Previous(const TPieceTable &Text, const TBlock &Block);

    // The bytes of a block as characters, with their offsets.
    static TDecoded Decode(const TPieceTable &Text, std::int64_t From, std::int64_t To);

    // The characters of [From, To), each CR LF as one "\n": what a copy of it holds.
    static QString PlainText(const TPieceTable &Text, std::int64_t From, std::int64_t To);

private:
    static std::int64_t ChunkEnd(const TPieceTable &Text, std::int64_t Start,
                                 std::int64_t ParagraphEnd);
};

// Code page 950 as a table, for decoding without a converter call per character; the same
// characters as DecodeCodePage950 gives. Appends to Out and records each character's offset.
void DecodeCodePage950Into(std::string_view Bytes, std::int32_t Base, QString &Out,
                           std::vector<std::int32_t> *Offsets);
