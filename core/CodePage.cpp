#include "CodePage.h"

#include <bit>
#include <cerrno>
#include <emmintrin.h>
#include <iconv.h>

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

std::size_t Utf8SequenceAt(std::string_view Bytes, std::size_t At, char32_t &Code)
{
    const auto c = static_cast<unsigned char>(Bytes[At]);
    std::size_t length;
    char32_t code;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (At + length > Bytes.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(Bytes[At + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    Code = code;
    return length;
}

bool IsUtf8Text(std::string_view Bytes)
{
    bool beyondAscii = false;
    size_t i = 0;
    const size_t n = Bytes.size();
    while (i < n) {
        // Runs of ASCII, the most of most texts, sixteen bytes at a time.
        if (i + 16 <= n) {
            const __m128i block =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(Bytes.data() + i));
            if (_mm_movemask_epi8(block) == 0) {
                i += 16;
                continue;
            }
        }
        unsigned char c = static_cast<unsigned char>(Bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        beyondAscii = true;
        // Three bytes, the length of CJK characters, checked straight away.
        if (c >= 0xE0 && c <= 0xEF && i + 3 <= n) {
            const auto b1 = static_cast<unsigned char>(Bytes[i + 1]);
            const auto b2 = static_cast<unsigned char>(Bytes[i + 2]);
            const char32_t code3 =
                char32_t(c & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | (b2 & 0x3F);
            if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || code3 < 0x800 ||
                (code3 >= 0xD800 && code3 <= 0xDFFF))
                return false;
            i += 3;
            // Characters of three bytes in a row, without going back to the ASCII check.
            while (i + 3 <= n) {
                const auto l = static_cast<unsigned char>(Bytes[i]);
                const auto m1 = static_cast<unsigned char>(Bytes[i + 1]);
                const auto m2 = static_cast<unsigned char>(Bytes[i + 2]);
                if (l < 0xE1 || l > 0xEC || (m1 & 0xC0) != 0x80 || (m2 & 0xC0) != 0x80)
                    break;
                i += 3;
            }
            continue;
        }
        char32_t code;
        const std::size_t length = Utf8SequenceAt(Bytes, i, code);
        if (length == 0)
            return false;
        i += length;
    }
    return beyondAscii;
}
