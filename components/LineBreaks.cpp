#include "LineBreaks.h"

#include "CodePage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <emmintrin.h>

namespace {

// Sixteen bytes at a time: the offset of the first that is a CR or an LF; 16 when none is.
inline int FirstBreakByte(const char *at)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    const int mask = _mm_movemask_epi8(breaks);
    return mask == 0 ? 16 : std::countr_zero(unsigned(mask));
}

// Whether the CR or LF at At is the second byte of a double-byte character. The bytes that can
// lead one (0x81 to 0xFE) standing right before it pair up from the first of them, which starts
// a character because the byte before it cannot lead one: an odd number of them takes At as
// the second byte of the last pair. A lead byte takes whatever byte follows it.
bool IsSecondByte(std::string_view text, std::size_t at)
{
    std::size_t start = at;
    // Back over lead bytes sixteen at a time: bytes 0x81 to 0xFE turn into 1 to 126 when their
    // high bit is flipped, every other byte into 0, 127 or a negative value.
    while (start >= 16) {
        const __m128i bytes = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + start - 16)),
            _mm_set1_epi8(char(0x80)));
        const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_setzero_si128()),
                                           _mm_cmplt_epi8(bytes, _mm_set1_epi8(127)));
        const unsigned other = ~unsigned(_mm_movemask_epi8(lead)) & 0xFFFF;
        if (other != 0) {
            start = start - 16 + std::size_t(32 - std::countl_zero(other));
            return (at - start) % 2 == 1;
        }
        start -= 16;
    }
    while (start > 0 && IsCodePage950LeadByte(static_cast<unsigned char>(text[start - 1])))
        --start;
    return (at - start) % 2 == 1;
}

// One scan for the length, the text and the text in place, so that they never disagree. It
// covers [From, To) of the text, starting at From + Skip, and calls Break(at, length) for each
// break: length 2 for a CR LF, 1 for a CR or an LF alone. Returns how far past To it stopped
// (0 or 1, after a CR LF across To): the Skip of the block after. Whether a CR or LF belongs
// to a double-byte character is told from the bytes before it, however far back they go.
template <class TBreak>
std::size_t ScanBreaks(std::string_view text, TLineBreakScan scan, std::size_t from, std::size_t to,
                       std::size_t skip, TBreak lineBreak)
{
    const std::size_t n = text.size();
    const bool doubleByte = scan == TLineBreakScan::DoubleByte;
    std::size_t i = from + skip;
    while (i < to) {
        if (i + 16 <= to) {
            const int plain = FirstBreakByte(text.data() + i);
            i += std::size_t(plain);
            if (plain == 16)
                continue;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte != '\r' && byte != '\n') || (doubleByte && IsSecondByte(text, i))) {
            ++i;
            continue;
        }
        const std::size_t length = byte == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
        lineBreak(i, length);
        i += length;
    }
    return i - to;
}

} // namespace

std::size_t NormalizedLength(std::string_view Text, TLineBreakScan Scan)
{
    std::size_t length = Text.size();
    ScanBreaks(Text, Scan, 0, Text.size(), 0,
               [&](std::size_t, std::size_t breakLength) { length += 2 - breakLength; });
    return length;
}

std::string NormalizeLineBreaks(std::string_view Text, TLineBreakScan Scan)
{
    std::string result;
    result.reserve(NormalizedLength(Text, Scan));
    std::size_t runStart = 0;
    ScanBreaks(Text, Scan, 0, Text.size(), 0, [&](std::size_t at, std::size_t length) {
        result.append(Text.substr(runStart, at - runStart));
        result.append("\r\n");
        runStart = at + length;
    });
    result.append(Text.substr(std::min(runStart, Text.size())));
    return result;
}

bool NormalizeLineBreaksInPlace(std::string &Text, TLineBreakScan Scan, std::size_t Limit,
                                std::size_t Block)
{
    // First forwards, block by block: where the scan enters each block, and how many bytes the
    // blocks before it grow by. Then backwards, block by block: each block's lone breaks found
    // again and its bytes moved to their place, the last block first, so that nothing is
    // overwritten before it is read. The only byte read beyond a block is the one just after
    // it, after a CR, and that byte is then still as it was.
    struct TStart
    {
        std::size_t skip;
        std::size_t grownBefore;
    };
    const std::size_t n = Text.size();
    std::vector<TStart> starts;
    std::size_t skip = 0;
    std::size_t grown = 0;
    for (std::size_t from = 0; from < n; from += Block) {
        starts.push_back({skip, grown});
        skip = ScanBreaks(Text, Scan, from, std::min(n, from + Block), skip,
                          [&](std::size_t, std::size_t length) { grown += 2 - length; });
    }
    if (n + grown > Limit)
        return false;
    if (grown == 0)
        return true;
    Text.resize(n + grown);
    char *data = Text.data();
    const std::string_view original(data, n);
    std::vector<std::size_t> lone;
    for (std::size_t b = starts.size(); b-- > 0;) {
        const std::size_t from = b * Block;
        const std::size_t to = std::min(n, from + Block);
        lone.clear();
        ScanBreaks(original, Scan, from, to, starts[b].skip,
                   [&](std::size_t at, std::size_t length) {
                       if (length == 1)
                           lone.push_back(at);
                   });
        std::size_t source = to;
        std::size_t dest = to + starts[b].grownBefore + lone.size();
        for (auto at = lone.rbegin(); at != lone.rend(); ++at) {
            const std::size_t after = *at + 1;
            dest -= source - after;
            std::memmove(data + dest, data + after, source - after);
            dest -= 2;
            data[dest] = '\r';
            data[dest + 1] = '\n';
            source = *at;
        }
        std::memmove(data + from + starts[b].grownBefore, data + from, source - from);
    }
    return true;
}
