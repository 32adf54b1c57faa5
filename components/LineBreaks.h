#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the line-break scan reads a text's bytes.
enum class TLineBreakScan
{
    // Code page 950: the byte after a lead byte belongs to its character and is never a break.
    DoubleByte,
    // UTF-8 and ASCII: every CR and LF byte is a break (no UTF-8 byte can be taken for one).
    SingleByte
};

// The length of the text once its line breaks are normalised, without building it.
std::size_t NormalizedLength(std::string_view Text, TLineBreakScan Scan);

// Every line break becomes CR LF: CR LF stays one break, a CR alone and an LF alone each become
// CR LF, and LF CR is two breaks.
std::string NormalizeLineBreaks(std::string_view Text, TLineBreakScan Scan);

// The same, in the text's own buffer, so that a big text is never held twice: Text grows by the
// bytes its lone breaks add, into its spare capacity where it has enough. Returns false, and
// leaves Text as it was, when the result would be longer than Limit. Block only sets how much
// is scanned at a time.
bool NormalizeLineBreaksInPlace(std::string &Text, TLineBreakScan Scan, std::size_t Limit,
                                std::size_t Block = 64 * 1024);
