// core/: the text and its bytes, with no widget.
#include "CodePage.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <tmmintrin.h>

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

struct TUtf8Scan
{
    bool Valid;
    bool BeyondAscii;
};

// One sequence after another: for a processor without SSSE3.
TUtf8Scan ScanUtf8BySequence(std::string_view bytes)
{
    bool beyondAscii = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        beyondAscii = true;
        char32_t code;
        const std::size_t length = Utf8SequenceAt(bytes, i, code);
        if (length == 0)
            return {false, true};
        i += length;
    }
    return {true, beyondAscii};
}

// Sixteen bytes at a time, each byte judged with the three before it by looking up its high
// half, and the high and low halves of the byte before, in tables of the errors each could be
// part of: a pair is wrong when all three lookups share an error. Only what a lookup of two
// bytes cannot see is checked apart: the third and fourth bytes of a sequence must continue it.
class TUtf8Check16
{
public:
    __attribute__((target("ssse3"))) void Take(__m128i input)
    {
        if (_mm_movemask_epi8(input) == 0) {
            // Plain ASCII: only a sequence the bytes before left open is wrong.
            error_ = _mm_or_si128(error_, incomplete_);
            incomplete_ = _mm_setzero_si128();
            previous_ = input;
            return;
        }
        beyondAscii_ = true;
        const __m128i prev1 = _mm_alignr_epi8(input, previous_, 15);
        const __m128i lowHalves = _mm_set1_epi8(0x0F);
        const __m128i shared = _mm_and_si128(
            _mm_and_si128(_mm_shuffle_epi8(Byte1High(), HighHalf(prev1)),
                          _mm_shuffle_epi8(Byte1Low(), _mm_and_si128(prev1, lowHalves))),
            _mm_shuffle_epi8(Byte2High(), HighHalf(input)));
        // After a lead of three or four bytes, the second and third bytes after it continue it.
        const __m128i prev2 = _mm_alignr_epi8(input, previous_, 14);
        const __m128i prev3 = _mm_alignr_epi8(input, previous_, 13);
        const __m128i mustContinue =
            _mm_and_si128(_mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(char(0xE0 - 0x80))),
                                       _mm_subs_epu8(prev3, _mm_set1_epi8(char(0xF0 - 0x80)))),
                          _mm_set1_epi8(char(0x80)));
        error_ = _mm_or_si128(error_, _mm_xor_si128(mustContinue, shared));
        // A lead among the last bytes whose sequence these sixteen cannot hold.
        incomplete_ =
            _mm_subs_epu8(input, _mm_setr_epi8(char(0xFF), char(0xFF), char(0xFF), char(0xFF),
                                               char(0xFF), char(0xFF), char(0xFF), char(0xFF),
                                               char(0xFF), char(0xFF), char(0xFF), char(0xFF),
                                               char(0xFF), char(0xEF), char(0xDF), char(0xBF)));
        previous_ = input;
    }

    __attribute__((target("ssse3"))) TUtf8Scan Result() const
    {
        // A sequence still open at the end is cut off.
        const __m128i error = _mm_or_si128(error_, incomplete_);
        return {_mm_movemask_epi8(_mm_cmpeq_epi8(error, _mm_setzero_si128())) == 0xFFFF,
                beyondAscii_};
    }

private:
    // The errors a pair of bytes can show, one bit each.
    static constexpr char TooShort = 1 << 0;   // a lead, then no continuation byte
    static constexpr char TooLong = 1 << 1;    // ASCII, then a continuation byte
    static constexpr char Overlong3 = 1 << 2;  // E0, then 80 to 9F
    static constexpr char TooLarge = 1 << 3;   // F4, then 90 to BF; F5 and up
    static constexpr char Surrogate = 1 << 4;  // ED, then A0 to BF
    static constexpr char Overlong2 = 1 << 5;  // C0 or C1
    static constexpr char Overlong4 = 1 << 6;  // F0, then 80 to 8F; shared with:
    static constexpr char TooLarge80 = 1 << 6; // F5 and up, then 80 to 8F
    static constexpr char TwoContinuations = char(1 << 7);
    static constexpr char Carry = TooShort | TooLong | TwoContinuations;

    __attribute__((target("ssse3"))) static __m128i HighHalf(__m128i bytes)
    {
        return _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0F));
    }
    // By the high half of the first byte of a pair.
    static __m128i Byte1High()
    {
        return _mm_setr_epi8(TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong,
                             TwoContinuations, TwoContinuations, TwoContinuations, TwoContinuations,
                             TooShort | Overlong2, TooShort, TooShort | Overlong3 | Surrogate,
                             TooShort | TooLarge | TooLarge80 | Overlong4);
    }
    // By its low half.
    static __m128i Byte1Low()
    {
        constexpr char large = Carry | TooLarge | TooLarge80;
        return _mm_setr_epi8(Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry,
                             Carry, Carry | TooLarge, large, large, large, large, large, large,
                             large, large, large | Surrogate, large, large);
    }
    // By the high half of the second byte.
    static __m128i Byte2High()
    {
        constexpr char continuation = TooLong | Overlong2 | TwoContinuations;
        return _mm_setr_epi8(
            TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,
            continuation | Overlong3 | TooLarge80 | Overlong4, continuation | Overlong3 | TooLarge,
            continuation | Surrogate | TooLarge, continuation | Surrogate | TooLarge, TooShort,
            TooShort, TooShort, TooShort);
    }

    __m128i error_ = _mm_setzero_si128();
    __m128i incomplete_ = _mm_setzero_si128();
    __m128i previous_ = _mm_setzero_si128();
    bool beyondAscii_ = false;
};

__attribute__((target("ssse3"))) TUtf8Scan ScanUtf8Ssse3(std::string_view bytes)
{
    TUtf8Check16 check;
    std::size_t i = 0;
    for (; i + 16 <= bytes.size(); i += 16)
        check.Take(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes.data() + i)));
    // The last bytes, with ASCII after them: a sequence they cut off is then wrong.
    alignas(16) char last[16] = {};
    std::memcpy(last, bytes.data() + i, bytes.size() - i);
    check.Take(_mm_load_si128(reinterpret_cast<const __m128i *>(last)));
    return check.Result();
}

TUtf8Scan ScanUtf8(std::string_view bytes)
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3 ? ScanUtf8Ssse3(bytes) : ScanUtf8BySequence(bytes);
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
