#include "LineBreaks.h"

#include "CodePage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Eight bytes at a time: true when none of them is a CR or an LF, nor, when HighBitsToo, has
// its high bit set (a possible lead byte).
inline bool PlainWord(const char *at, bool highBitsToo)
{
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    const auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    if (hasZero(word ^ (ones * '\r')) || hasZero(word ^ (ones * '\n')))
        return false;
    return !highBitsToo || (word & highs) == 0;
}

// One scan for both the length and the text, so that the two never disagree. Copy takes a run
// of bytes to copy as they are; Break takes one normalised break.
template <class TCopy, class TBreak>
void ScanBreaks(std::string_view text, TLineBreakScan scan, TCopy copy, TBreak lineBreak)
{
    const std::size_t n = text.size();
    std::size_t runStart = 0;
    std::size_t i = 0;
    const bool doubleByte = scan == TLineBreakScan::DoubleByte;
    while (i < n) {
        if (i + 8 <= n && PlainWord(text.data() + i, doubleByte)) {
            i += 8;
            continue;
        }
        // Byte by byte through the eight that held something, then words again.
        const std::size_t stop = std::min(n, i + 8);
        while (i < stop) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte == '\r' || byte == '\n') {
                copy(text.substr(runStart, i - runStart));
                lineBreak();
                i += byte == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
                runStart = i;
            } else if (byte >= 0x80 && doubleByte && IsCodePage950LeadByte(byte)) {
                i += 2; // a lead byte at the very end has no second byte: i passes n
            } else {
                ++i;
            }
        }
    }
    copy(text.substr(std::min(runStart, n)));
}

} // namespace

std::size_t NormalizedLength(std::string_view Text, TLineBreakScan Scan)
{
    std::size_t length = 0;
    ScanBreaks(
        Text, Scan, [&](std::string_view run) { length += run.size(); }, [&] { length += 2; });
    return length;
}

std::string NormalizeLineBreaks(std::string_view Text, TLineBreakScan Scan)
{
    std::string result;
    result.reserve(NormalizedLength(Text, Scan));
    ScanBreaks(
        Text, Scan, [&](std::string_view run) { result.append(run); },
        [&] { result.append("\r\n"); });
    return result;
}
