#include "TextBlocks.h"

#include "CodePage.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

// For each byte after a lead byte, the character of the pair, or 0 when the pair is not one
// character of the code page (then the lead byte decodes alone). Made from the same converter
// DecodeCodePage950 uses, a lead byte's row when first needed: an ASCII text needs none.
class TCodePage950Table
{
public:
    TCodePage950Table()
    {
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString decoded = DecodeCodePage950(std::string_view(&byte, 1));
            single_[b] = decoded.size() == 1 ? decoded[0].unicode() : u'\uFFFD';
        }
    }

    char16_t Single(unsigned char byte) const { return single_[byte]; }

    char16_t Pair(unsigned char lead, unsigned char trail)
    {
        if (!built_[lead]) {
            for (int t = 0x40; t <= 0xFE; ++t) {
                const char bytes[2] = {char(lead), char(t)};
                const QString decoded = DecodeCodePage950(std::string_view(bytes, 2));
                if (decoded.size() == 1 && decoded[0] != QChar::ReplacementCharacter)
                    pairs_[lead][t] = decoded[0].unicode();
            }
            built_[lead] = true;
        }
        return pairs_[lead][trail];
    }

private:
    std::array<char16_t, 256> single_{};
    std::array<bool, 256> built_{};
    std::array<std::array<char16_t, 256>, 256> pairs_{};
};

TCodePage950Table &CodePage950()
{
    thread_local const auto table = std::make_unique<TCodePage950Table>();
    return *table;
}

bool IsBreakByte(unsigned char byte)
{
    return byte == '\r' || byte == '\n';
}

void Append(QString &out, std::vector<std::int32_t> *offsets, char16_t c, std::int32_t at)
{
    out.append(QChar(c));
    if (offsets)
        offsets->push_back(at);
}

void DecodeUtf8Into(std::string_view bytes, std::int32_t base, QString &out,
                    std::vector<std::int32_t> *offsets)
{
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const auto at = base + std::int32_t(i);
        if (c < 0x80) {
            if (!IsBreakByte(c))
                Append(out, offsets, c, at);
            ++i;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = Utf8SequenceAt(bytes, i, code);
        const bool valid = length > 0;
        if (!valid) {
            Append(out, offsets, u'\uFFFD', at);
            ++i;
        } else if (code >= 0x10000) {
            Append(out, offsets, QChar::highSurrogate(code), at);
            Append(out, offsets, QChar::lowSurrogate(code), at);
            i += length;
        } else {
            Append(out, offsets, char16_t(code), at);
            i += length;
        }
    }
}

// The length of the character at the start of Bytes, as the decoders read it.
std::size_t CharacterLength(std::string_view bytes, TTextEncoding encoding)
{
    const auto c = static_cast<unsigned char>(bytes[0]);
    if (encoding == TTextEncoding::CodePage950) {
        if (IsCodePage950LeadByte(c) && bytes.size() > 1 &&
            CodePage950().Pair(c, static_cast<unsigned char>(bytes[1])) != 0)
            return 2;
        return 1;
    }
    std::size_t length = 1;
    while (length < bytes.size() && length < 4 &&
           (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// A byte that is neither the first nor the second byte of a double-byte character: the next
// character starts right after it.
bool EndsCodePage950Character(unsigned char byte)
{
    return byte < 0x40 || byte == 0x7F || byte == 0x80 || byte == 0xFF;
}

} // namespace

void DecodeCodePage950Into(std::string_view Bytes, std::int32_t Base, QString &Out,
                           std::vector<std::int32_t> *Offsets)
{
    TCodePage950Table &table = CodePage950();
    const std::size_t n = Bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(Bytes[i]);
        const auto at = Base + std::int32_t(i);
        if (c < 0x80) {
            if (!IsBreakByte(c))
                Append(Out, Offsets, c, at);
            ++i;
        } else if (IsCodePage950LeadByte(c) && i + 1 < n &&
                   table.Pair(c, static_cast<unsigned char>(Bytes[i + 1])) != 0) {
            Append(Out, Offsets, table.Pair(c, static_cast<unsigned char>(Bytes[i + 1])), at);
            i += 2;
        } else {
            Append(Out, Offsets, table.Single(c), at);
            ++i;
        }
    }
}

qsizetype TDecoded::IndexOf(std::int64_t Offset) const
{
    return std::lower_bound(Offsets.begin(), Offsets.end(), Offset) - Offsets.begin();
}

std::int64_t TTextBlocks::ChunkEnd(const TPieceTable &Text, std::int64_t Start,
                                   std::int64_t ParagraphEnd)
{
    if (ParagraphEnd - Start <= ChunkBound)
        return ParagraphEnd;
    const std::int64_t target = Start + ChunkBound;
    const TPieceTable::TRun run = Text.RunAt(target);
    // A run of one buffer starts at a character boundary; so does the byte after one that ends
    // a character whatever came before it. From the nearest such place, step over characters.
    std::int64_t from = std::max(run.Start, Start);
    if (run.Encoding == TTextEncoding::CodePage950) {
        // After two bytes in a row that cannot lead a character, or after one that cannot be
        // part of a double-byte character at all, the next character starts.
        const std::int64_t lowest = std::max(from, target - 64);
        const std::string near = Text.Bytes(lowest, target);
        for (std::size_t k = near.size(); k > 0; --k) {
            const auto byte = static_cast<unsigned char>(near[k - 1]);
            if (EndsCodePage950Character(byte) ||
                (k >= 2 && !IsCodePage950LeadByte(byte) &&
                 !IsCodePage950LeadByte(static_cast<unsigned char>(near[k - 2])))) {
                from = lowest + std::int64_t(k);
                break;
            }
        }
    } else {
        from = std::max(from, target - 4);
        // Continuation bytes never start a character; back up to one that does.
        while (from > std::max(run.Start, Start) && (Text.At(from) & 0xC0) == 0x80)
            --from;
    }
    const std::string bytes = Text.Bytes(from, std::min(run.End, target + 4));
    std::size_t i = 0;
    while (from + std::int64_t(i) < target && i < bytes.size())
        i += CharacterLength(std::string_view(bytes).substr(i), run.Encoding);
    return std::min(ParagraphEnd, from + std::int64_t(i));
}

namespace {

// The chunk ends found so far in the last long paragraph looked at: walking to a chunk deep in
// a long paragraph is then a search, not a walk, until the text changes.
struct TChunkEnds
{
    std::uint64_t version = 0;
    std::int64_t start = -1;
    std::int64_t end = -1;
    std::vector<std::int64_t> ends;
};

} // namespace

TBlock TTextBlocks::BlockAt(const TPieceTable &Text, std::int64_t Position)
{
    Position = std::clamp<std::int64_t>(Position, 0, Text.Size());
    thread_local TChunkEnds known;
    const bool inKnown =
        known.version == Text.Version() && known.start <= Position && Position <= known.end;
    const std::int64_t start = inKnown ? known.start : Text.ParagraphStart(Position);
    const std::int64_t end = inKnown ? known.end : Text.ParagraphEnd(Position);
    if (end - start <= ChunkBound)
        return TBlock{start, end, end};
    if (!inKnown) {
        known.version = Text.Version();
        known.start = start;
        known.end = end;
        known.ends.clear();
    }
    std::vector<std::int64_t> &ends = known.ends;
    while ((ends.empty() || ends.back() <= Position) && (ends.empty() || ends.back() < end))
        ends.push_back(ChunkEnd(Text, ends.empty() ? start : ends.back(), end));
    auto index = std::size_t(std::upper_bound(ends.begin(), ends.end(), Position) - ends.begin());
    if (index == ends.size())
        --index; // the paragraph's end itself is in its last chunk
    const std::int64_t chunkStart = index == 0 ? start : ends[index - 1];
    return TBlock{chunkStart, ends[index], end};
}

std::optional<TBlock> TTextBlocks::Next(const TPieceTable &Text, const TBlock &Block)
{
    if (!Block.EndsParagraph())
        return TBlock{Block.End, ChunkEnd(Text, Block.End, Block.ParagraphEnd), Block.ParagraphEnd};
    if (Block.End >= Text.Size())
        return std::nullopt;
    return BlockAt(Text, Block.End + 2);
}

std::optional<TBlock> TTextBlocks::Previous(const TPieceTable &Text, const TBlock &Block)
{
    if (Block.Start == 0)
        return std::nullopt;
    const std::int64_t start = Text.ParagraphStart(Block.Start);
    if (start == Block.Start)
        return BlockAt(Text, Block.Start - 2);
    return BlockAt(Text, Block.Start - 1);
}

TDecoded TTextBlocks::Decode(const TPieceTable &Text, std::int64_t From, std::int64_t To)
{
    TDecoded decoded;
    decoded.Text.reserve(qsizetype(To - From));
    decoded.Offsets.reserve(std::size_t(To - From) + 1);
    Text.Visit(From, To, [&](std::string_view bytes, TTextEncoding encoding, std::int64_t at) {
        const auto base = std::int32_t(at - From);
        if (encoding == TTextEncoding::CodePage950)
            DecodeCodePage950Into(bytes, base, decoded.Text, &decoded.Offsets);
        else
            DecodeUtf8Into(bytes, base, decoded.Text, &decoded.Offsets);
        return true;
    });
    if (!decoded.Offsets.empty())
        decoded.Offsets.front() = 0; // strays before the first character belong to it
    decoded.Offsets.push_back(std::int32_t(To - From));
    return decoded;
}

QString TTextBlocks::PlainText(const TPieceTable &Text, std::int64_t From, std::int64_t To)
{
    QString text;
    text.reserve(qsizetype(std::min<std::int64_t>(To - From, 1 << 28)));
    std::int64_t at = From;
    while (at < To) {
        const std::int64_t end = std::min(To, Text.ParagraphEnd(at));
        Text.Visit(at, end, [&](std::string_view bytes, TTextEncoding encoding, std::int64_t) {
            if (encoding == TTextEncoding::CodePage950)
                DecodeCodePage950Into(bytes, 0, text, nullptr);
            else
                DecodeUtf8Into(bytes, 0, text, nullptr);
            return true;
        });
        if (end >= To)
            break;
        text.append(u'\n');
        at = end + 2;
    }
    return text;
}
