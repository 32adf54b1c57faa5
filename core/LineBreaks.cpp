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
inline int FirstBreakByte(const char *At)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(At));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    const int mask = _mm_movemask_epi8(breaks);
    return mask == 0 ? 16 : std::countr_zero(unsigned(mask));
}

// Sixteen bytes at a time: which of them lead a double-byte character, as
// IsCodePage950LeadByte tells one byte: bytes 0x81 to 0xFE turn into 1 to 126 when their high
// bit is flipped, every other byte into 0, 127 or a negative value.
inline unsigned Leads(__m128i Bytes)
{
    const __m128i flipped = _mm_xor_si128(Bytes, _mm_set1_epi8(char(0x80)));
    return unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(flipped, _mm_setzero_si128()),
                                                    _mm_cmplt_epi8(flipped, _mm_set1_epi8(127)))));
}

// Where the run of bytes that can lead a double-byte character (0x81 to 0xFE) that ends right
// before At starts: At itself when the byte before cannot lead one. Back over them sixteen at a
// time.
std::size_t LeadRunStart(const char *Text, std::size_t At)
{
    std::size_t start = At;
    while (start >= 16) {
        const unsigned other =
            ~Leads(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Text + start - 16))) & 0xFFFF;
        if (other != 0)
            return start - 16 + std::size_t(32 - std::countl_zero(other));
        start -= 16;
    }
    while (start > 0 && IsCodePage950LeadByte(static_cast<unsigned char>(Text[start - 1])))
        --start;
    return start;
}

// Whether byte At of Text is the second byte of a double-byte character, Pending telling whether
// its first byte is. The lead bytes right before At pair up from the first of them, which starts
// a character because the byte before it ends one, whatever it is: an odd number of them takes
// At as the second byte of the last pair. A lead byte takes whatever byte follows it.
bool IsSecondByte(const char *Text, std::size_t At, bool Pending = false)
{
    const std::size_t start = LeadRunStart(Text, At);
    if (start == 0 && Pending)
        return At == 0 || (At - 1) % 2 == 1;
    return (At - start) % 2 == 1;
}

bool IsSecondByte(std::string_view Text, std::size_t At)
{
    return IsSecondByte(Text.data(), At);
}

// One scan for the length, the text and the text in place, so that they never disagree. It
// covers [From, To) of the text, starting at From + Skip, and calls Break(at, length) for each
// break: length 2 for a CR LF, 1 for a CR or an LF alone. Returns how far past To it stopped
// (0 or 1, after a CR LF across To): the Skip of the block after. Whether a CR or LF belongs
// to a double-byte character is told from the bytes before it, however far back they go.
template <class TBreak>
std::size_t ScanBreaks(std::string_view Text, TLineBreakScan Scan, std::size_t From, std::size_t To,
                       std::size_t Skip, TBreak LineBreak)
{
    const std::size_t n = Text.size();
    const bool doubleByte = Scan == TLineBreakScan::DoubleByte;
    std::size_t i = From + Skip;
    while (i < To) {
        if (i + 16 <= To) {
            const int plain = FirstBreakByte(Text.data() + i);
            i += std::size_t(plain);
            if (plain == 16)
                continue;
        }
        const auto byte = static_cast<unsigned char>(Text[i]);
        if ((byte != '\r' && byte != '\n') || (doubleByte && IsSecondByte(Text, i))) {
            ++i;
            continue;
        }
        const std::size_t length = byte == '\r' && i + 1 < n && Text[i + 1] == '\n' ? 2 : 1;
        LineBreak(i, length);
        i += length;
    }
    return i - To;
}

} // namespace

std::size_t NormalizedLength(std::string_view Text, TLineBreakScan Scan)
{
    std::size_t length = Text.size();
    ScanBreaks(Text, Scan, 0, Text.size(), 0,
               [&](std::size_t, std::size_t BreakLength) { length += 2 - BreakLength; });
    return length;
}

std::string NormalizeLineBreaks(std::string_view Text, TLineBreakScan Scan)
{
    std::string result;
    result.reserve(NormalizedLength(Text, Scan));
    std::size_t runStart = 0;
    ScanBreaks(Text, Scan, 0, Text.size(), 0, [&](std::size_t At, std::size_t Length) {
        result.append(Text.substr(runStart, At - runStart));
        result.append("\r\n");
        runStart = At + Length;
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
        std::size_t Skip;
        std::size_t GrownBefore;
    };
    const std::size_t n = Text.Size() - From;
    const std::string_view original(Text.Data() + From, n);
    std::vector<TStart> starts;
    std::size_t skip = 0;
    std::size_t grown = 0;
    for (std::size_t from = 0; from < n; from += Block) {
        starts.push_back({skip, grown});
        skip = ScanBreaks(original, Scan, from, std::min(n, from + Block), skip,
                          [&](std::size_t, std::size_t Length) { grown += 2 - Length; });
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
        ScanBreaks(text, Scan, from, to, starts[b].Skip, [&](std::size_t At, std::size_t Length) {
            if (Length == 1)
                lone.push_back(At);
        });
        std::size_t source = to;
        std::size_t dest = to + starts[b].GrownBefore + lone.size();
        for (auto at = lone.rbegin(); at != lone.rend(); ++at) {
            const std::size_t after = *at + 1;
            dest -= source - after;
            std::memmove(data + dest, data + after, source - after);
            dest -= 2;
            data[dest] = '\r';
            data[dest + 1] = '\n';
            source = *at;
        }
        std::memmove(data + from + starts[b].GrownBefore, data + from, source - from);
    }
    Text.SetSize(Text.Size() + grown);
    return true;
}

namespace {

inline __m128i Load(const char *At)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(At));
}

inline void Store(char *At, __m128i Bytes)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(At), Bytes);
}

inline unsigned Equal(__m128i Bytes, char C)
{
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(Bytes, _mm_set1_epi8(C))));
}

inline char *CrLf(char *Out)
{
    Out[0] = '\r';
    Out[1] = '\n';
    return Out + 2;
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
char *TLineBreakStream::PutAs(const char *In, std::size_t Size, char *Out, std::size_t &Stop)
{
    std::size_t i = 0;
    if (pendingCr_ && Size > 0) {
        Out = CrLf(Out);
        pendingCr_ = false;
        if (In[0] == '\n')
            i = 1;
    }
    // Whether the block's first byte is the second byte of a character.
    const bool secondFirst = pendingSecondByte_;
    const auto isSecond = [&](std::size_t At) {
        if (At == 0)
            return secondFirst;
        if (!IsCodePage950LeadByte(static_cast<unsigned char>(In[At - 1])))
            return false;
        return IsSecondByte(In, At, secondFirst);
    };
    const __m128i crLfs = _mm_setr_epi8('\r', '\n', '\r', '\n', '\r', '\n', '\r', '\n', '\r', '\n',
                                        '\r', '\n', '\r', '\n', '\r', '\n');
    unsigned crBefore = 0; // the byte before is a CR that an LF now completes
    for (; i + 17 <= Size; i += 16) {
        const __m128i bytes = Load(In + i);
        // One test for the common case, sixteen bytes with no break, NUL or byte to stop at:
        // none below 0x0E, where CR, LF and NUL are (a tab or another control byte takes the
        // longer way, which finds nothing to do), nor, when the stream stops there, beyond
        // ASCII, which compares below 0x0E as a signed byte.
        const __m128i special =
            StopBeyondAscii ? _mm_cmpgt_epi8(_mm_set1_epi8(0x0E), bytes)
                            : _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x0D)), bytes);
        if (_mm_movemask_epi8(special) == 0) {
            Store(Out, bytes);
            Out += 16;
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
        const unsigned lfAfter = (Equal(bytes, '\n') >> 1) | unsigned(In[i + 16] == '\n') << 15;
        unsigned lone = (lfs & ~((crs << 1) | crBefore)) | (crs & ~lfAfter);
        lone &= end == 16 ? 0xFFFF : (1u << end) - 1;
        if (lone == 0 && end == 16) {
            Store(Out, bytes);
            Out += 16;
        } else if (lone == 0xFFFF) {
            Store(Out, crLfs);
            Store(Out + 16, crLfs);
            Out += 32;
        } else {
            unsigned from = 0;
            for (; lone != 0; lone &= lone - 1) {
                const auto k = unsigned(std::countr_zero(lone));
                Store(Out, Load(In + i + from));
                Out = CrLf(Out + (k - from));
                from = k + 1;
            }
            Store(Out, Load(In + i + from));
            Out += end - from;
        }
        if (end < 16) {
            Stop = i + end;
            if (DoubleByte)
                pendingSecondByte_ = isSecond(Stop);
            return Out;
        }
        crBefore = (crs >> 15) & 1;
    }
    // The last bytes of the block, one at a time, from whether the first of them is a second
    // byte.
    bool &pending = pendingSecondByte_;
    if (DoubleByte)
        pending = isSecond(i);
    for (; i < Size; ++i) {
        const auto c = static_cast<unsigned char>(In[i]);
        if (c == 0 || (StopBeyondAscii && c >= 0x80)) {
            Stop = i;
            return Out;
        }
        const bool wasCrBefore = crBefore != 0;
        crBefore = 0;
        if (DoubleByte && (pending || IsCodePage950LeadByte(c))) {
            pending = !pending;
            *Out++ = char(c);
        } else if (c == '\n') {
            if (wasCrBefore)
                *Out++ = '\n';
            else
                Out = CrLf(Out);
        } else if (c == '\r') {
            if (i + 1 == Size) {
                pendingCr_ = true;
                break;
            }
            Out = CrLf(Out);
            if (In[i + 1] == '\n')
                ++i;
        } else {
            *Out++ = char(c);
        }
    }
    Stop = Size;
    return Out;
}
