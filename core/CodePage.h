// core/: the text and its bytes, with no widget.
#pragma once

#include "Characters.h"

#include <QString>

#include <string_view>

// The program's own texts and the files it shows are bytes; these turn them into characters.
// Bytes that do not decode become U+FFFD, one for each, and the rest goes on.

// Code page 950 (Big5) through the system's converter, for the program's own texts; the text
// box's characters come from the table made from it (Characters.h).
QString DecodeCodePage950(std::string_view Bytes);

// True when the bytes are valid UTF-8 and hold at least one character beyond ASCII.
bool IsUtf8Text(std::string_view Bytes);
// True when the bytes are valid UTF-8, plain ASCII included.
bool IsValidUtf8(std::string_view Bytes);
// At most how many bytes at a time the two above check (32, 16 or 1), where the processor can:
// lets a test check the narrower ways on a processor that has a wider one.
void SetUtf8CheckWidth(int Bytes);
