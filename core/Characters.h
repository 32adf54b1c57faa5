// core/: the text and its bytes, with no widget.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The rules of a text's bytes, written once: which bytes lead a code page 950 character and which
// character each pair is, what a valid UTF-8 sequence is, and which bytes are line breaks. The
// loader, the copy, the screen reader's counts and the file names all read characters through
// these; the line-break scans use the same lead bytes.

// How a text's bytes are read.
enum class TTextEncoding
{
    CodePage950,
    Utf8
};

// Code page 950 (Big5): bytes 0x81 to 0xFE lead a double-byte character.
inline bool IsCodePage950LeadByte(unsigned char Byte)
{
    return Byte >= 0x81 && Byte <= 0xFE;
}

// A CR or an LF: a line break when they stand as CR LF, nothing shown when alone.
inline bool IsLineBreakByte(unsigned char Byte)
{
    return Byte == '\r' || Byte == '\n';
}

// The length of the UTF-8 sequence a byte announces, by the byte alone: 2 to 4, or 0 for a
// byte that starts none (ASCII, a continuation byte, 0xC0, 0xC1, 0xF5 and up).
inline std::size_t Utf8SequenceLength(unsigned char Lead)
{
    if (Lead >= 0xC2 && Lead <= 0xDF)
        return 2;
    if (Lead >= 0xE0 && Lead <= 0xEF)
        return 3;
    if (Lead >= 0xF0 && Lead <= 0xF4)
        return 4;
    return 0;
}

// The length of the valid UTF-8 sequence of two to four bytes at At, with its code point in
// Code; 0 when the bytes there are no such sequence: cut off, overlong, a surrogate, or beyond
// U+10FFFF.
inline std::size_t Utf8SequenceAt(std::string_view Bytes, std::size_t At, char32_t &Code)
{
    const auto lead = static_cast<unsigned char>(Bytes[At]);
    const std::size_t length = Utf8SequenceLength(lead);
    if (length == 0 || At + length > Bytes.size())
        return 0;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(Bytes[At + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    Code = code;
    return length;
}

// Code page 950 as a table, made from the converter that decodes the program's own texts: for
// each byte alone its character, and for each lead byte and the byte after it the character of
// the pair, or 0 when the pair is no character of the code page (the lead byte then decodes
// alone). A lead byte's row is made when first needed: an ASCII text needs none. One table a
// thread.
class TCodePage950Table
{
public:
    static TCodePage950Table &ForThisThread();

    char16_t Single(unsigned char Byte) const { return single_[Byte]; }
    char16_t Pair(unsigned char Lead, unsigned char Trail)
    {
        if (!built_[Lead])
            BuildRow(Lead);
        return pairs_[Lead][Trail];
    }

private:
    TCodePage950Table();
    void BuildRow(unsigned char Lead);

    std::array<char16_t, 256> single_{};
    std::array<bool, 256> built_{};
    std::array<std::array<char16_t, 256>, 256> pairs_{};
};

// One character of a run of bytes: its code point, how many bytes it takes, and whether those
// bytes are a character of the encoding at all (if not, it is the one byte, shown as U+FFFD or
// as the code page's character for that byte alone).
struct TCharacter
{
    char32_t Code;
    std::size_t Length;
    bool Valid;
};

// The one walker over a text's characters, for either encoding.
class TCharacterReader
{
public:
    explicit TCharacterReader(TTextEncoding Encoding)
        : table_(Encoding == TTextEncoding::CodePage950 ? &TCodePage950Table::ForThisThread()
                                                        : nullptr)
    {
    }

    // The character that starts at At, which must lie inside Run. Line break bytes are
    // characters of their own here; how they pair is the caller's.
    TCharacter At(std::string_view Run, std::size_t At) const
    {
        const auto c = static_cast<unsigned char>(Run[At]);
        if (c < 0x80)
            return {c, 1, true};
        if (table_) {
            if (IsCodePage950LeadByte(c) && At + 1 < Run.size()) {
                const char16_t pair = table_->Pair(c, static_cast<unsigned char>(Run[At + 1]));
                if (pair != 0)
                    return {pair, 2, true};
            }
            const char16_t single = table_->Single(c);
            return {single, 1, single != u'\uFFFD'};
        }
        char32_t code = 0;
        const std::size_t length = Utf8SequenceAt(Run, At, code);
        if (length == 0)
            return {U'\uFFFD', 1, false};
        return {code, length, true};
    }

private:
    TCodePage950Table *table_; // none for UTF-8
};
