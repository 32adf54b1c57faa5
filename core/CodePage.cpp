// core/: the text and its bytes, with no widget.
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
        // Characters beyond ASCII one after another, without going back to the ASCII check:
        // CJK text is all sequences of three bytes.
        do {
            char32_t code;
            const std::size_t length = Utf8SequenceAt(Bytes, i, code);
            if (length == 0)
                return false;
            i += length;
        } while (i < n && static_cast<unsigned char>(Bytes[i]) >= 0x80);
    }
    return beyondAscii;
}
