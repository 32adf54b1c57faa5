// core/: the text and its bytes, with no widget.
#include "PastedText.h"

#include "Characters.h"
#include "Exceptions.h"

#include <bit>
#include <cstring>
#include <string_view>

#include <emmintrin.h>

namespace {

// How much is done between two looks at the progress.
constexpr std::size_t Chunk = 1 << 20;

// A part of the work, from Begin to End of the fraction the progress shows.
class TStage
{
public:
    TStage(TPasteProgress *progress, double begin, double end)
        : progress_(progress), begin_(begin), end_(end)
    {
    }

    // Done of Total of this part; stops the work once it is cancelled.
    void At(std::size_t done, std::size_t total) const
    {
        if (!progress_)
            return;
        if (progress_->Cancelled)
            throw EAbort();
        progress_->Done = begin_ + (end_ - begin_) * double(done) / double(total ? total : 1);
    }

private:
    TPasteProgress *progress_;
    double begin_;
    double end_;
};

std::string_view ViewOf(const QByteArray &bytes)
{
    return {bytes.constData(), std::size_t(bytes.size())};
}

// Sixteen bytes at a time: a bit for each that may start a line break, CR, LF or the first byte
// of U+2028 and U+2029.
inline unsigned MaybeBreaks(const char *at)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i breaks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(char(0xE2))));
    return unsigned(_mm_movemask_epi8(breaks));
}

// The length of the line break at At, 0 where none starts.
inline std::size_t BreakAt(std::string_view text, std::size_t at)
{
    const char c = text[at];
    if (c == '\r')
        return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (c == '\n')
        return 1;
    if (c == '\xE2' && at + 2 < text.size() && text[at + 1] == '\x80' &&
        (text[at + 2] == '\xA8' || text[at + 2] == '\xA9'))
        return 3;
    return 0;
}

// One scan for the length and the bytes, so that they never disagree: LineBreak(at, length)
// for each break.
template <class TBreak>
void ScanBreaks(std::string_view text, const TStage &stage, TBreak lineBreak)
{
    const std::size_t n = text.size();
    std::size_t next = Chunk;
    for (std::size_t i = 0; i < n;) {
        if (i >= next) {
            stage.At(i, n);
            next = i + Chunk;
        }
        if (i + 16 <= n) {
            const unsigned mask = MaybeBreaks(text.data() + i);
            if (mask == 0) {
                i += 16;
                continue;
            }
            i += std::size_t(std::countr_zero(mask));
        }
        const std::size_t length = BreakAt(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        lineBreak(i, length);
        i += length;
    }
}

bool IsValidUtf8(std::string_view text, const TStage &stage)
{
    const std::size_t n = text.size();
    std::size_t next = Chunk;
    for (std::size_t i = 0; i < n;) {
        if (i >= next) {
            stage.At(i, n);
            next = i + Chunk;
        }
        if (i + 16 <= n && _mm_movemask_epi8(_mm_loadu_si128(
                               reinterpret_cast<const __m128i *>(text.data() + i))) == 0) {
            i += 16;
            continue;
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t code;
        const std::size_t length = Utf8SequenceAt(text, i, code);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

TTypedBlock BoxBytesOf(std::string_view utf8, const TStage &counting, const TStage &writing)
{
    std::size_t length = utf8.size();
    ScanBreaks(utf8, counting,
               [&](std::size_t, std::size_t breakLength) { length = length + 2 - breakLength; });
    TTypedBlock bytes(length);
    char *out = bytes.Data();
    std::size_t runStart = 0;
    ScanBreaks(utf8, writing, [&](std::size_t at, std::size_t breakLength) {
        std::memcpy(out, utf8.data() + runStart, at - runStart);
        out += at - runStart;
        *out++ = '\r';
        *out++ = '\n';
        runStart = at + breakLength;
    });
    std::memcpy(out, utf8.data() + runStart, utf8.size() - runStart);
    return bytes;
}

// Characters as UTF-8, a megabyte's worth at a time, never cutting a surrogate pair.
QByteArray Utf8Of(QStringView characters, const TStage &stage)
{
    QByteArray utf8;
    utf8.reserve(characters.size());
    const qsizetype n = characters.size();
    for (qsizetype at = 0; at < n;) {
        stage.At(std::size_t(at), std::size_t(n));
        qsizetype count = std::min<qsizetype>(qsizetype(Chunk), n - at);
        if (at + count < n && characters[at + count - 1].isHighSurrogate())
            ++count;
        utf8 += characters.mid(at, count).toUtf8();
        at += count;
    }
    return utf8;
}

} // namespace

TTypedBlock PastedBytes(const QByteArray &Utf8, TPasteProgress *Progress)
{
    if (!IsValidUtf8(ViewOf(Utf8), TStage(Progress, 0, 0.2)))
        return PastedBytes(QString::fromUtf8(Utf8), Progress);
    return BoxBytesOf(ViewOf(Utf8), TStage(Progress, 0.2, 0.5), TStage(Progress, 0.5, 1));
}

TTypedBlock PastedBytes(const QString &Characters, TPasteProgress *Progress)
{
    const QByteArray utf8 = Utf8Of(Characters, TStage(Progress, 0, 0.4));
    return BoxBytesOf(ViewOf(utf8), TStage(Progress, 0.4, 0.7), TStage(Progress, 0.7, 1));
}
