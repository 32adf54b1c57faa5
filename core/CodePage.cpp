// core/: the text and its bytes, with no widget.
#include "CodePage.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <immintrin.h>

namespace {

const char *Utf16Native()
{
    return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
}

// One converter for the thread, reset before each use, and closed when the thread ends.
class TConverter
{
public:
    TConverter() : handle_(iconv_open(Utf16Native(), "CP950")) {}
    TConverter(const TConverter &) = delete;
    TConverter &operator=(const TConverter &) = delete;
    ~TConverter()
    {
        if (handle_ != iconv_t(-1))
            iconv_close(handle_);
    }

    iconv_t Get() const { return handle_; }

private:
    iconv_t handle_;
};

iconv_t Converter()
{
    thread_local const TConverter converter;
    iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
    return converter.Get();
}

} // namespace

QString DecodeCodePage950(std::string_view Bytes)
{
    iconv_t converter = Converter();
    if (converter == iconv_t(-1))
        return QString::fromLatin1(Bytes.data(), qsizetype(Bytes.size()));
    QString result;
    result.reserve(qsizetype(Bytes.size()));
    char16_t buffer[4096];
    char *in = const_cast<char *>(Bytes.data());
    size_t inLeft = Bytes.size();
    while (inLeft > 0) {
        char *out = reinterpret_cast<char *>(buffer);
        size_t outLeft = sizeof buffer;
        size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
        int error = errno;
        result.append(reinterpret_cast<const QChar *>(buffer),
                      qsizetype((sizeof buffer - outLeft) / sizeof(char16_t)));
        if (done == size_t(-1) && error != E2BIG) {
            // EILSEQ or a character cut off at the end: mark one byte and go on after it.
            result.append(QChar::ReplacementCharacter);
            ++in;
            --inLeft;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return result;
}

namespace {

std::atomic<int> utf8CheckWidth{32};

struct TUtf8Scan
{
    bool Valid;
    bool BeyondAscii;
};

// One sequence after another: for a processor with neither SSSE3 nor AVX2.
TUtf8Scan ScanUtf8BySequence(std::string_view Bytes)
{
    bool beyondAscii = false;
    for (std::size_t i = 0; i < Bytes.size();) {
        if (static_cast<unsigned char>(Bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        beyondAscii = true;
        char32_t code;
        const std::size_t length = Utf8SequenceAt(Bytes, i, code);
        if (length == 0)
            return {false, true};
        i += length;
    }
    return {true, beyondAscii};
}

// The tables the checks below look bytes up in, one bit for each error a pair of bytes can show.
namespace Utf8Errors {
constexpr char TooShort = 1 << 0;   // a lead, then no continuation byte
constexpr char TooLong = 1 << 1;    // ASCII, then a continuation byte
constexpr char Overlong3 = 1 << 2;  // E0, then 80 to 9F
constexpr char TooLarge = 1 << 3;   // F4, then 90 to BF; F5 and up
constexpr char Surrogate = 1 << 4;  // ED, then A0 to BF
constexpr char Overlong2 = 1 << 5;  // C0 or C1
constexpr char Overlong4 = 1 << 6;  // F0, then 80 to 8F; shared with:
constexpr char TooLarge80 = 1 << 6; // F5 and up, then 80 to 8F
constexpr char TwoContinuations = char(1 << 7);
constexpr char Carry = TooShort | TooLong | TwoContinuations;
constexpr char Large = Carry | TooLarge | TooLarge80;
constexpr char Continuation = TooLong | Overlong2 | TwoContinuations;

// By the high half of the first byte of a pair.
alignas(16) constexpr char Byte1High[16] = {TooLong,
                                            TooLong,
                                            TooLong,
                                            TooLong,
                                            TooLong,
                                            TooLong,
                                            TooLong,
                                            TooLong,
                                            TwoContinuations,
                                            TwoContinuations,
                                            TwoContinuations,
                                            TwoContinuations,
                                            TooShort | Overlong2,
                                            TooShort,
                                            TooShort | Overlong3 | Surrogate,
                                            TooShort | TooLarge | TooLarge80 | Overlong4};
// By its low half.
alignas(16) constexpr char Byte1Low[16] = {Carry | Overlong3 | Overlong2 | Overlong4,
                                           Carry | Overlong2,
                                           Carry,
                                           Carry,
                                           Carry | TooLarge,
                                           Large,
                                           Large,
                                           Large,
                                           Large,
                                           Large,
                                           Large,
                                           Large,
                                           Large,
                                           Large | Surrogate,
                                           Large,
                                           Large};
// By the high half of the second byte.
alignas(16) constexpr char Byte2High[16] = {TooShort,
                                            TooShort,
                                            TooShort,
                                            TooShort,
                                            TooShort,
                                            TooShort,
                                            TooShort,
                                            TooShort,
                                            Continuation | Overlong3 | TooLarge80 | Overlong4,
                                            Continuation | Overlong3 | TooLarge,
                                            Continuation | Surrogate | TooLarge,
                                            Continuation | Surrogate | TooLarge,
                                            TooShort,
                                            TooShort,
                                            TooShort,
                                            TooShort};
} // namespace Utf8Errors

// Sixteen bytes at a time, each byte judged with the three before it by looking up its high
// half, and the high and low halves of the byte before, in tables of the errors each could be
// part of: a pair is wrong when all three lookups share an error. Only what a lookup of two
// bytes cannot see is checked apart: the third and fourth bytes of a sequence must continue it.
class TUtf8Check16
{
public:
    __attribute__((target("ssse3"))) void Take(__m128i Input)
    {
        if (_mm_movemask_epi8(Input) == 0) {
            // Plain ASCII: only a sequence the bytes before left open is wrong.
            error_ = _mm_or_si128(error_, incomplete_);
            incomplete_ = _mm_setzero_si128();
            previous_ = Input;
            return;
        }
        beyondAscii_ = true;
        const __m128i prev1 = _mm_alignr_epi8(Input, previous_, 15);
        const __m128i shared = _mm_and_si128(
            _mm_and_si128(_mm_shuffle_epi8(Table(Utf8Errors::Byte1High), HighHalf(prev1)),
                          _mm_shuffle_epi8(Table(Utf8Errors::Byte1Low),
                                           _mm_and_si128(prev1, _mm_set1_epi8(0x0F)))),
            _mm_shuffle_epi8(Table(Utf8Errors::Byte2High), HighHalf(Input)));
        // After a lead of three or four bytes, the second and third bytes after it continue it.
        const __m128i prev2 = _mm_alignr_epi8(Input, previous_, 14);
        const __m128i prev3 = _mm_alignr_epi8(Input, previous_, 13);
        const __m128i mustContinue =
            _mm_and_si128(_mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(char(0xE0 - 0x80))),
                                       _mm_subs_epu8(prev3, _mm_set1_epi8(char(0xF0 - 0x80)))),
                          _mm_set1_epi8(char(0x80)));
        error_ = _mm_or_si128(error_, _mm_xor_si128(mustContinue, shared));
        // A lead among the last bytes whose sequence these sixteen cannot hold.
        incomplete_ =
            _mm_subs_epu8(Input, _mm_setr_epi8(char(0xFF), char(0xFF), char(0xFF), char(0xFF),
                                               char(0xFF), char(0xFF), char(0xFF), char(0xFF),
                                               char(0xFF), char(0xFF), char(0xFF), char(0xFF),
                                               char(0xFF), char(0xEF), char(0xDF), char(0xBF)));
        previous_ = Input;
    }

    __attribute__((target("ssse3"))) TUtf8Scan Result() const
    {
        // A sequence still open at the end is cut off.
        const __m128i error = _mm_or_si128(error_, incomplete_);
        return {_mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF,
                beyondAscii_};
    }

private:
    static __m128i Table(const char *Table)
    {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(Table));
    }
    static __m128i HighHalf(__m128i Bytes)
    {
        return _mm_and_si128(_mm_srli_epi16(Bytes, 4), _mm_set1_epi8(0x0F));
    }

    __m128i error_ = _mm_setzero_si128();
    __m128i incomplete_ = _mm_setzero_si128();
    __m128i previous_ = _mm_setzero_si128();
    bool beyondAscii_ = false;
};

// The same, thirty-two bytes at a time: the lookups work in each half of sixteen on its own, and
// the bytes before each byte come from across the halves.
class TUtf8Check32
{
public:
    __attribute__((target("avx2"))) void Take(__m256i Input)
    {
        if (_mm256_movemask_epi8(Input) == 0) {
            error_ = _mm256_or_si256(error_, incomplete_);
            incomplete_ = _mm256_setzero_si256();
            previous_ = Input;
            return;
        }
        beyondAscii_ = true;
        // The previous sixteen bytes of each byte's half: the last half of the previous input,
        // then the first half of this one.
        const __m256i before = _mm256_permute2x128_si256(previous_, Input, 0x21);
        const __m256i prev1 = _mm256_alignr_epi8(Input, before, 15);
        const __m256i shared = _mm256_and_si256(
            _mm256_and_si256(_mm256_shuffle_epi8(Table(Utf8Errors::Byte1High), HighHalf(prev1)),
                             _mm256_shuffle_epi8(Table(Utf8Errors::Byte1Low),
                                                 _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)))),
            _mm256_shuffle_epi8(Table(Utf8Errors::Byte2High), HighHalf(Input)));
        const __m256i prev2 = _mm256_alignr_epi8(Input, before, 14);
        const __m256i prev3 = _mm256_alignr_epi8(Input, before, 13);
        const __m256i mustContinue = _mm256_and_si256(
            _mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(char(0xE0 - 0x80))),
                            _mm256_subs_epu8(prev3, _mm256_set1_epi8(char(0xF0 - 0x80)))),
            _mm256_set1_epi8(char(0x80)));
        error_ = _mm256_or_si256(error_, _mm256_xor_si256(mustContinue, shared));
        const __m256i ends = _mm256_setr_epi8(
            char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
            char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
            char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
            char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
            char(0xFF), char(0xEF), char(0xDF), char(0xBF));
        incomplete_ = _mm256_subs_epu8(Input, ends);
        previous_ = Input;
    }

    __attribute__((target("avx2"))) TUtf8Scan Result() const
    {
        const __m256i error = _mm256_or_si256(error_, incomplete_);
        return {_mm256_testz_si256(error, error) != 0, beyondAscii_};
    }

private:
    __attribute__((target("avx2"))) static __m256i Table(const char *Table)
    {
        return _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i *>(Table)));
    }
    __attribute__((target("avx2"))) static __m256i HighHalf(__m256i Bytes)
    {
        return _mm256_and_si256(_mm256_srli_epi16(Bytes, 4), _mm256_set1_epi8(0x0F));
    }

    __m256i error_ = {};
    __m256i incomplete_ = {};
    __m256i previous_ = {};
    bool beyondAscii_ = false;
};

__attribute__((target("ssse3"))) TUtf8Scan ScanUtf8Ssse3(std::string_view Bytes)
{
    TUtf8Check16 check;
    std::size_t i = 0;
    for (; i + 16 <= Bytes.size(); i += 16)
        check.Take(_mm_loadu_si128(reinterpret_cast<const __m128i *>(Bytes.data() + i)));
    // The last bytes, with ASCII after them: a sequence they cut off is then wrong.
    alignas(16) char last[16] = {};
    std::memcpy(last, Bytes.data() + i, Bytes.size() - i);
    check.Take(_mm_load_si128(reinterpret_cast<const __m128i *>(last)));
    return check.Result();
}

__attribute__((target("avx2"))) TUtf8Scan ScanUtf8Avx2(std::string_view Bytes)
{
    TUtf8Check32 check;
    std::size_t i = 0;
    for (; i + 32 <= Bytes.size(); i += 32)
        check.Take(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(Bytes.data() + i)));
    alignas(32) char last[32] = {};
    std::memcpy(last, Bytes.data() + i, Bytes.size() - i);
    check.Take(_mm256_load_si256(reinterpret_cast<const __m256i *>(last)));
    return check.Result();
}

// The widest check the processor has, or a narrower one asked for.
TUtf8Scan ScanUtf8(std::string_view Bytes)
{
    static const int widest = __builtin_cpu_supports("avx2")    ? 32
                              : __builtin_cpu_supports("ssse3") ? 16
                                                                : 1;
    const int width = std::min(widest, utf8CheckWidth.load(std::memory_order_relaxed));
    if (width >= 32)
        return ScanUtf8Avx2(Bytes);
    if (width >= 16)
        return ScanUtf8Ssse3(Bytes);
    return ScanUtf8BySequence(Bytes);
}

} // namespace

bool IsUtf8Text(std::string_view Bytes)
{
    const TUtf8Scan scan = ScanUtf8(Bytes);
    return scan.Valid && scan.BeyondAscii;
}

bool IsValidUtf8(std::string_view Bytes)
{
    return ScanUtf8(Bytes).Valid;
}

void SetUtf8CheckWidth(int Bytes)
{
    utf8CheckWidth = Bytes;
}
