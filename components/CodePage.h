#pragma once

#include <QString>

#include <string_view>

// The program's own texts and the files it shows are bytes; these turn them into characters.
// Bytes that do not decode become U+FFFD, one for each, and the rest goes on.

// Code page 950 (Big5): bytes 0x81 to 0xFE lead a double-byte character.
bool IsCodePage950LeadByte(unsigned char Byte);
QString DecodeCodePage950(std::string_view Bytes);

// True when the bytes are valid UTF-8 and hold at least one character beyond ASCII.
bool IsUtf8Text(std::string_view Bytes);

// The display of a text: UTF-8 when it is UTF-8 text, code page 950 otherwise.
QString DecodeText(std::string_view Bytes);
