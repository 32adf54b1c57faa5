// core/: the text and its bytes, with no widget.
#include "LineBreaks.h"

#include "Characters.h"

#include <algorithm>
#include <bit>
#include <cstdint>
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

// Sixteen bytes at a time: which of them lead a double-byte character, as
// IsCodePage950LeadByte tells one byte: bytes 0x81 to 0xFE turn into 1 to 126 when their high
// bit is flipped, every other byte into 0, 127 or a negative value.
inline unsigned Leads(__m128i bytes)
{
    const __m128i flipped = _mm_xor_si128(bytes, _mm_set1_epi8(char(0x80)));
    return unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(flipped, _mm_setzero_si128()),
                                                    _mm_cmplt_epi8(flipped, _mm_set1_epi8(127)))));
}

// Where the run of bytes that can lead a double-byte character (0x81 to 0xFE) that ends right
// before At starts: At itself when the byte before cannot lead one. Back over them sixteen at a
// time.
std::size_t LeadRunStart(const char *text, std::size_t at)
{
    std::size_t start = at;
    while (start >= 16) {
        const unsigned other =
            ~Leads(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + start - 16))) & 0xFFFF;
        if (other != 0)
            return start - 16 + std::size_t(32 - std::countl_zero(other));
        start -= 16;
    }
    while (start > 0 && IsCodePage950LeadByte(static_cast<unsigned char>(text[start - 1])))
        --start;
    return start;
}

// Whether byte At of Text is the second byte of a double-byte character, Pending telling whether
// its first byte is. The lead bytes right before At pair up from the first of them, which starts
// a character because the byte before it ends one, whatever it is: an odd number of them takes
// At as the second byte of the last pair. A lead byte takes whatever byte follows it.
bool IsSecondByte(const char *text, std::size_t at, bool pending = false)
{
    const std::size_t start = LeadRunStart(text, at);
    if (start == 0 && pending)
        return at == 0 || (at - 1) % 2 == 1;
    return (at - start) % 2 == 1;
}

bool IsSecondByte(std::string_view text, std::size_t at)
{
    return IsSecondByte(text.data(), at);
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

bool NormalizeLineBreaksInPlace(TTextBuffer &Text, std::size_t From, TLineBreakScan Scan,
                                std::size_t Limit, std::size_t Block)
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
    const std::size_t n = Text.Size() - From;
    const std::string_view original(Text.Data() + From, n);
    std::vector<TStart> starts;
    std::size_t skip = 0;
    std::size_t grown = 0;
    for (std::size_t from = 0; from < n; from += Block) {
        starts.push_back({skip, grown});
        skip = ScanBreaks(original, Scan, from, std::min(n, from + Block), skip,
                          [&](std::size_t, std::size_t length) { grown += 2 - length; });
    }
    if (Text.Size() + grown > Limit)
        return false;
    if (grown == 0)
        return true;
    Text.Reserve(Text.Size() + grown);
    char *data = Text.Data() + From;
    const std::string_view text(data, n);
    std::vector<std::size_t> lone;
    for (std::size_t b = starts.size(); b-- > 0;) {
        const std::size_t from = b * Block;
        const std::size_t to = std::min(n, from + Block);
        lone.clear();
        ScanBreaks(text, Scan, from, to, starts[b].skip, [&](std::size_t at, std::size_t length) {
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
    Text.SetSize(Text.Size() + grown);
    return true;
}

namespace {

inline __m128i Load(const char *at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
}

inline void Store(char *at, __m128i bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), bytes);
}

inline unsigned Equal(__m128i bytes, char c)
{
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

inline char *CrLf(char *out)
{
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

} // namespace

TLineBreakStream::TLineBreakStream(TLineBreakScan Scan, bool StopBeyondAscii)
    : scan_(Scan), stopBeyondAscii_(StopBeyondAscii)
{
}

TLineBreakStream::TLineBreakStream(TLineBreakScan Scan, bool PendingCr, bool PendingSecondByte)
    : scan_(Scan), pendingCr_(PendingCr), pendingSecondByte_(PendingSecondByte)
{
}

char *TLineBreakStream::Put(const char *In, std::size_t Size, char *Out, std::size_t &Stop)
{
    if (scan_ == TLineBreakScan::DoubleByte)
        return stopBeyondAscii_ ? PutAs<true, true>(In, Size, Out, Stop)
                                : PutAs<true, false>(In, Size, Out, Stop);
    return stopBeyondAscii_ ? PutAs<false, true>(In, Size, Out, Stop)
                            : PutAs<false, false>(In, Size, Out, Stop);
}

char *TLineBreakStream::Finish(char *Out)
{
    if (pendingCr_)
        Out = CrLf(Out);
    pendingCr_ = false;
    return Out;
}

// Sixteen bytes at a time, each of them either copied or, a lone CR or LF, turned into CR LF; a
// CR LF stays as it is. Runs without a break, and runs of nothing but lone breaks, go in one
// store. The byte after the sixteen tells whether a CR at their end is alone. Code page 950
// costs nothing more until a CR or an LF comes right after a byte that can lead a character,
// which is rare: only then are the lead bytes before it counted.
template <bool DoubleByte, bool StopBeyondAscii>
char *TLineBreakStream::PutAs(const char *in, std::size_t size, char *out, std::size_t &stop)
{
    std::size_t i = 0;
    if (pendingCr_ && size > 0) {
        out = CrLf(out);
        pendingCr_ = false;
        if (in[0] == '\n')
            i = 1;
    }
    // Whether the block's first byte is the second byte of a character.
    const bool secondFirst = pendingSecondByte_;
    const auto isSecond = [&](std::size_t at) {
        if (at == 0)
            return secondFirst;
        if (!IsCodePage950LeadByte(static_cast<unsigned char>(in[at - 1])))
            return false;
        return IsSecondByte(in, at, secondFirst);
    };
    const __m128i crLfs = _mm_setr_epi8('\r', '\n', '\r', '\n', '\r', '\n', '\r', '\n', '\r', '\n',
                                        '\r', '\n', '\r', '\n', '\r', '\n');
    unsigned crBefore = 0; // the byte before is a CR that an LF now completes
    for (; i + 17 <= size; i += 16) {
        const __m128i bytes = Load(in + i);
        // One test for the common case, sixteen bytes with no break, NUL or byte to stop at:
        // none below 0x0E, where CR, LF and NUL are (a tab or another control byte takes the
        // longer way, which finds nothing to do), nor, when the stream stops there, beyond
        // ASCII, which compares below 0x0E as a signed byte.
        const __m128i special =
            StopBeyondAscii ? _mm_cmpgt_epi8(_mm_set1_epi8(0x0E), bytes)
                            : _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x0D)), bytes);
        if (_mm_movemask_epi8(special) == 0) {
            Store(out, bytes);
            out += 16;
            crBefore = 0;
            continue;
        }
        unsigned stops = Equal(bytes, '\0');
        if (StopBeyondAscii)
            stops |= unsigned(_mm_movemask_epi8(bytes));
        unsigned crs = Equal(bytes, '\r');
        unsigned lfs = Equal(bytes, '\n');
        if (DoubleByte) {
            for (unsigned b = crs | lfs; b != 0; b &= b - 1) {
                const auto k = unsigned(std::countr_zero(b));
                if (isSecond(i + k)) {
                    crs &= ~(1u << k);
                    lfs &= ~(1u << k);
                }
            }
        }
        // A break CR ends a character, so an LF after it is never a second byte.
        const unsigned end = stops ? unsigned(std::countr_zero(stops)) : 16;
        const unsigned lfAfter = (Equal(bytes, '\n') >> 1) | unsigned(in[i + 16] == '\n') << 15;
        unsigned lone = (lfs & ~((crs << 1) | crBefore)) | (crs & ~lfAfter);
        lone &= end == 16 ? 0xFFFF : (1u << end) - 1;
        if (lone == 0 && end == 16) {
            Store(out, bytes);
            out += 16;
        } else if (lone == 0xFFFF) {
            Store(out, crLfs);
            Store(out + 16, crLfs);
            out += 32;
        } else {
            unsigned from = 0;
            for (; lone != 0; lone &= lone - 1) {
                const auto k = unsigned(std::countr_zero(lone));
                Store(out, Load(in + i + from));
                out = CrLf(out + (k - from));
                from = k + 1;
            }
            Store(out, Load(in + i + from));
            out += end - from;
        }
        if (end < 16) {
            stop = i + end;
            if (DoubleByte)
                pendingSecondByte_ = isSecond(stop);
            return out;
        }
        crBefore = (crs >> 15) & 1;
    }
    // The last bytes of the block, one at a time, from whether the first of them is a second
    // byte.
    bool &pending = pendingSecondByte_;
    if (DoubleByte)
        pending = isSecond(i);
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c == 0 || (StopBeyondAscii && c >= 0x80)) {
            stop = i;
            return out;
        }
        const bool wasCrBefore = crBefore != 0;
        crBefore = 0;
        if (DoubleByte && (pending || IsCodePage950LeadByte(c))) {
            pending = !pending;
            *out++ = char(c);
        } else if (c == '\n') {
            if (wasCrBefore)
                *out++ = '\n';
            else
                out = CrLf(out);
        } else if (c == '\r') {
            if (i + 1 == size) {
                pendingCr_ = true;
                break;
            }
            out = CrLf(out);
            if (in[i + 1] == '\n')
                ++i;
        } else {
            *out++ = char(c);
        }
    }
    stop = size;
    return out;
}
