// core/: the text and its bytes, with no widget.
#include "TextDecoding.h"

#include "Characters.h"
#include "LineBreaks.h"

#include <algorithm>
#include <limits>

namespace {

// Where decoded characters go: straight into room made for as many as there are bytes, and
// then cut to what was written.
class TSink
{
public:
    TSink(QString &Out, std::vector<std::int32_t> *Offsets, std::size_t Bytes)
        : out_(Out), offsets_(Offsets), start_(Out.size())
    {
        out_.resize(start_ + qsizetype(Bytes));
        text_ = reinterpret_cast<char16_t *>(out_.data()) + start_;
        if (offsets_) {
            offsetsStart_ = offsets_->size();
            offsets_->resize(offsetsStart_ + Bytes);
            at_ = offsets_->data() + offsetsStart_;
        }
    }
    ~TSink()
    {
        out_.truncate(start_ + written_);
        if (offsets_)
            offsets_->resize(offsetsStart_ + std::size_t(written_));
    }

    void Put(char16_t C, std::int32_t At)
    {
        text_[written_] = C;
        if (at_)
            at_[written_] = At;
        ++written_;
    }

private:
    QString &out_;
    std::vector<std::int32_t> *offsets_;
    qsizetype start_;
    std::size_t offsetsStart_ = 0;
    char16_t *text_ = nullptr;
    std::int32_t *at_ = nullptr;
    qsizetype written_ = 0;
};

// The characters of a run of bytes, but for its lone CRs and LFs, appended to Out with the
// offset of each from Base.
void DecodeInto(std::string_view Bytes, TTextEncoding Encoding, std::int32_t Base, QString &Out,
                std::vector<std::int32_t> *Offsets)
{
    const TCharacterReader reader(Encoding);
    const std::size_t n = Bytes.size();
    TSink sink(Out, Offsets, n);
    for (std::size_t i = 0; i < n;) {
        const auto at = Base + std::int32_t(i);
        const auto c = static_cast<unsigned char>(Bytes[i]);
        if (c < 0x80) {
            if (!IsLineBreakByte(c))
                sink.Put(c, at);
            ++i;
            continue;
        }
        const TCharacter character = reader.At(Bytes, i);
        if (character.Code >= 0x10000) {
            sink.Put(QChar::highSurrogate(character.Code), at);
            sink.Put(QChar::lowSurrogate(character.Code), at);
        } else {
            sink.Put(char16_t(character.Code), at);
        }
        i += character.Length;
    }
}

} // namespace

void DecodeCodePage950Into(std::string_view Bytes, std::int32_t Base, QString &Out,
                           std::vector<std::int32_t> *Offsets)
{
    DecodeInto(Bytes, TTextEncoding::CodePage950, Base, Out, Offsets);
}

qsizetype TDecoded::IndexOf(std::int64_t Offset) const
{
    return std::lower_bound(Offsets.begin(), Offsets.end(), Offset) - Offsets.begin();
}

TDecoded DecodeRange(const TPieceTable &Text, std::int64_t From, std::int64_t To)
{
    TDecoded decoded;
    decoded.Text.reserve(qsizetype(To - From));
    decoded.Offsets.reserve(std::size_t(To - From) + 1);
    Text.Visit(From, To, [&](std::string_view Bytes, TTextEncoding Encoding, std::int64_t At) {
        DecodeInto(Bytes, Encoding, std::int32_t(At - From), decoded.Text, &decoded.Offsets);
        return true;
    });
    if (!decoded.Offsets.empty())
        decoded.Offsets.front() = 0; // strays before the first character belong to it
    decoded.Offsets.push_back(std::int32_t(To - From));
    return decoded;
}

QString PlainText(const TPieceTable &Text, std::int64_t From, std::int64_t To)
{
    QString text;
    text.reserve(qsizetype(std::min<std::int64_t>(To - From, 1 << 28)));
    std::int64_t at = From;
    while (at < To) {
        const std::int64_t end = std::min(To, Text.ParagraphEnd(at));
        Text.Visit(at, end, [&](std::string_view Bytes, TTextEncoding Encoding, std::int64_t) {
            DecodeInto(Bytes, Encoding, 0, text, nullptr);
            return true;
        });
        if (end >= To)
            break;
        text.append(u'\n');
        at = end + 2;
    }
    return text;
}

namespace {

void AppendUtf8(QByteArray &Out, char32_t Code)
{
    if (Code < 0x80) {
        Out.append(char(Code));
    } else if (Code < 0x800) {
        const char bytes[] = {char(0xC0 | (Code >> 6)), char(0x80 | (Code & 0x3F))};
        Out.append(bytes, 2);
    } else {
        const char bytes[] = {char(0xE0 | (Code >> 12)), char(0x80 | ((Code >> 6) & 0x3F)),
                              char(0x80 | (Code & 0x3F))};
        Out.append(bytes, 3);
    }
}

// How much of a run is read between looks at the stop flag.
constexpr std::size_t StopCheckBytes = 4 << 20;

} // namespace

bool AppendPlainTextUtf8(const TPieceTable &Text, std::int64_t From, std::int64_t To,
                         QByteArray &Out, const std::atomic<bool> *Stop)
{
    // A CR is a line break when an LF follows it, in this run or the next; alone, like an LF
    // alone, it is nothing, as PlainText reads them.
    bool pendingCr = false;
    bool stopped = false;
    Text.Visit(From, To, [&](std::string_view Run, TTextEncoding Encoding, std::int64_t) {
        const TCharacterReader reader(Encoding);
        const std::size_t n = Run.size();
        const auto byte = [&Run](std::size_t I) { return static_cast<unsigned char>(Run[I]); };
        for (std::size_t i = 0; i < n;) {
            if (Stop && *Stop) {
                stopped = true;
                return false;
            }
            for (const std::size_t check = std::min(n, i + StopCheckBytes); i < check;) {
                const unsigned char c = byte(i);
                if (IsLineBreakByte(c)) {
                    if (c == '\n' && pendingCr)
                        Out.append('\n');
                    pendingCr = c == '\r';
                    ++i;
                    continue;
                }
                pendingCr = false;
                if (c < 0x80) {
                    std::size_t end = i + 1;
                    while (end < n && byte(end) < 0x80 && !IsLineBreakByte(byte(end)))
                        ++end;
                    Out.append(Run.data() + i, qsizetype(end - i));
                    i = end;
                    continue;
                }
                const TCharacter character = reader.At(Run, i);
                // A valid UTF-8 sequence is copied as it stands.
                if (character.Valid && Encoding == TTextEncoding::Utf8)
                    Out.append(Run.data() + i, qsizetype(character.Length));
                else
                    AppendUtf8(Out, character.Code);
                i += character.Length;
            }
        }
        return true;
    });
    // A range that ends inside a CR LF holds its break, as PlainText reads it.
    if (!stopped && pendingCr && To < Text.Size() && Text.At(To) == '\n')
        Out.append('\n');
    return !stopped;
}

namespace {

// Walks the characters from From, as the decoders read them, to the first that starts at or
// after StopAt, or until Limit of them are counted; returns the count and leaves At at the
// character where the walk stopped.
std::int64_t Walk(const TPieceTable &Text, std::int64_t From, std::int64_t StopAt,
                  std::int64_t Limit, std::int64_t &At)
{
    std::int64_t count = 0;
    At = Text.Size();
    bool pendingCr = false; // a CR that a following LF makes a line break
    Text.Visit(From, Text.Size(),
               [&](std::string_view Run, TTextEncoding Encoding, std::int64_t Start) {
                   const TCharacterReader reader(Encoding);
                   const std::size_t n = Run.size();
                   std::size_t i = 0;
                   while (i < n) {
                       const auto c = static_cast<unsigned char>(Run[i]);
                       std::size_t length = 1;
                       std::int64_t units = 1;
                       if (c == '\r' && i + 1 < n && Run[i + 1] == '\n') {
                           length = 2; // a line break, one character
                           pendingCr = false;
                       } else if (IsLineBreakByte(c)) {
                           // A CR at a run's end and an LF at the next one's start are a break too.
                           units = c == '\n' && pendingCr ? 1 : 0;
                           pendingCr = c == '\r';
                       } else {
                           pendingCr = false;
                           if (c >= 0x80) {
                               const TCharacter character = reader.At(Run, i);
                               length = character.Length;
                               units = character.Code >= 0x10000 ? 2 : 1;
                           }
                       }
                       const std::int64_t here = Start + std::int64_t(i);
                       if (here >= StopAt || count + units > Limit) {
                           At = here;
                           return false;
                       }
                       count += units;
                       i += length;
                   }
                   return true;
               });
    return count;
}

} // namespace

std::int64_t CountCharacters(const TPieceTable &Text, std::int64_t From, std::int64_t To,
                             std::int64_t *Stopped)
{
    std::int64_t at = 0;
    const std::int64_t count = Walk(Text, From, To, std::numeric_limits<std::int64_t>::max(), at);
    if (Stopped)
        *Stopped = at;
    return count;
}

std::int64_t AdvanceCharacters(const TPieceTable &Text, std::int64_t From, std::int64_t Count)
{
    std::int64_t at = From;
    Walk(Text, From, Text.Size(), Count, at);
    return at;
}

namespace {

// Whether the text holds a line or paragraph separator, U+2028 or U+2029.
bool HasSeparators(std::string_view Utf8)
{
    for (std::size_t at = Utf8.find("\xE2\x80"); at != std::string_view::npos;
         at = Utf8.find("\xE2\x80", at + 1))
        if (at + 2 < Utf8.size() && (Utf8[at + 2] == '\xA8' || Utf8[at + 2] == '\xA9'))
            return true;
    return false;
}

} // namespace

std::string BoxBytes(std::string_view Utf8)
{
    // Most texts have only CRs and LFs to turn, which the loader's scan does many bytes at a
    // time.
    if (!HasSeparators(Utf8))
        return NormalizeLineBreaks(Utf8, TLineBreakScan::SingleByte);
    std::string bytes;
    bytes.reserve(Utf8.size() + Utf8.size() / 16);
    const std::size_t n = Utf8.size();
    std::size_t done = 0; // bytes before it are copied
    for (std::size_t i = 0; i < n; ++i) {
        const char c = Utf8[i];
        std::size_t length = 0;
        if (c == '\r')
            length = i + 1 < n && Utf8[i + 1] == '\n' ? 2 : 1;
        else if (c == '\n')
            length = 1;
        // The line and paragraph separators a copy from another program may hold.
        else if (c == '\xE2' && i + 2 < n && Utf8[i + 1] == '\x80' &&
                 (Utf8[i + 2] == '\xA8' || Utf8[i + 2] == '\xA9'))
            length = 3;
        if (length == 0)
            continue;
        bytes.append(Utf8.substr(done, i - done));
        bytes += "\r\n";
        i += length - 1;
        done = i + 1;
    }
    bytes.append(Utf8.substr(done));
    return bytes;
}

std::string BoxBytes(const QString &Text)
{
    const QByteArray utf8 = Text.toUtf8();
    return BoxBytes(std::string_view(utf8.data(), std::size_t(utf8.size())));
}
