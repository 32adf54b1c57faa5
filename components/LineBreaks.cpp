#include "LineBreaks.h"

#include "CodePage.h"

#include <algorithm>
#include <bit>

#include <emmintrin.h>

namespace {

// Sixteen bytes at a time: the offset of the first that is a CR or an LF, or, when HighBitsToo,
// has its high bit set (a possible lead byte); 16 when there is none.
inline int FirstSpecial(const char *at, bool highBitsToo)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    int mask = _mm_movemask_epi8(breaks);
    if (highBitsToo)
        mask |= _mm_movemask_epi8(bytes);
    return mask == 0 ? 16 : std::countr_zero(unsigned(mask));
}

template <class TCopy, class TBreak>
void ScanBreaks(std::string_view text, TLineBreakScan scan, TCopy copy, TBreak lineBreak)
{
    const std::size_t n = text.size();
    std::size_t runStart = 0;
    std::size_t i = 0;
    const bool doubleByte = scan == TLineBreakScan::DoubleByte;
    while (i < n) {
        if (i + 16 <= n) {
            const int skip = FirstSpecial(text.data() + i, doubleByte);
            i += std::size_t(skip);
            if (skip == 16)
                continue;
        }
        // The byte that held something, or one of the last few.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r' || byte == '\n') {
            copy(text.substr(runStart, i - runStart));
            lineBreak();
            i += byte == '\r' && i + 1 < n && text[i + 1] == '\n' ? 2 : 1;
            runStart = i;
        } else if (byte >= 0x80 && doubleByte && IsCodePage950LeadByte(byte)) {
            i += 2; // a lead byte at the very end has no second byte: i passes n
            // Double-byte text: pair after pair while lead bytes follow.
            while (i < n && IsCodePage950LeadByte(static_cast<unsigned char>(text[i])))
                i += 2;
        } else {
            ++i;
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
