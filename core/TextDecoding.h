// core/: the text and its bytes, with no widget.
#pragma once

#include "PieceTable.h"

#include <QByteArray>
#include <QString>

#include <atomic>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The bytes of [From, To) as characters, with their offsets.
TDecoded DecodeRange(const TPieceTable &Text, std::int64_t From, std::int64_t To);

// The characters of [From, To), each CR LF as one "\n": what a copy of it holds.
QString PlainText(const TPieceTable &Text, std::int64_t From, std::int64_t To);
// The same as UTF-8, appended to Out, made straight from the bytes: what PlainText(...).toUtf8()
// gives. Stops early, returning false, once Stop is set.
bool AppendPlainTextUtf8(const TPieceTable &Text, std::int64_t From, std::int64_t To,
                         QByteArray &Out, const std::atomic<bool> *Stop = nullptr);

// Counting the characters of a text as PlainText gives them (each CR LF one character, an
// astral one two), without making them: how many start in [From, To), with Stopped set to where
// the first one at or after To starts; and where the character Count characters after From
// starts (or the end of the text). From must be a character boundary.
std::int64_t CountCharacters(const TPieceTable &Text, std::int64_t From, std::int64_t To,
                             std::int64_t *Stopped = nullptr);
std::int64_t AdvanceCharacters(const TPieceTable &Text, std::int64_t From, std::int64_t Count);

// Code page 950 as a table, for decoding without a converter call per character; the same
// characters as DecodeCodePage950 gives. Appends to Out and records each character's offset.
void DecodeCodePage950Into(std::string_view Bytes, std::int32_t Base, QString &Out,
                           std::vector<std::int32_t> *Offsets);

// The bytes a text takes in a box: UTF-8, each line break CR LF, whatever breaks it came with;
// from characters, or from UTF-8 such as another program copies.
std::string BoxBytes(const QString &Text);
std::string BoxBytes(std::string_view Utf8);
