#pragma once

#include <QString>

#include <string_view>

// The program's own texts and the files it shows are bytes; these turn them into characters.
// Bytes that do not decode become U+FFFD, one for each, and the rest goes on.

// Code page 950 (Big5): bytes 0x81 to 0xFE lead a double-byte character.
inline bool IsCodePage950LeadByte(unsigned char Byte)
{
    return Byte >= 0x81 && Byte <= 0xFE;
}
QString DecodeCodePage950(std::string_view Bytes);

// The length of the valid UTF-8 sequence of two to four bytes at At, with its code point in
// Code; 0 when the bytes there are no such sequence.
std::size_t Utf8SequenceAt(std::string_view Bytes, std::size_t At, char32_t &Code);

// True when the bytes are valid UTF-8 and hold at least one character beyond ASCII.
bool IsUtf8Text(std::string_view Bytes);
