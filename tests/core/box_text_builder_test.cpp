// The text built as a file's bytes are read, block by block, is the text of the whole bytes at
// once: whatever the blocks, and wherever breaks, double-byte characters, UTF-8 sequences, a
// byte-order mark, a NUL or the change from plain ASCII falls against their edges.

#include "core/BoxText.h"
#include "core/Exceptions.h"
#include "core/LineBreaks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// How the blocks reach the builder: read into its own block, or read elsewhere, each either
// taken as it is or first checked as UTF-8 on its own, as the reader's thread does.
enum class TFeed
{
    OwnBlock,
    Elsewhere,
    ElsewhereChecked,
};

bool TakeBlock(TBoxTextBuilder &builder, std::string_view block, TFeed feed)
{
    if (feed == TFeed::OwnBlock) {
        std::memcpy(builder.Block(), block.data(), block.size());
        return builder.Take(block.size());
    }
    std::string read(block);
    read.resize(block.size() + TLineBreakStream::Slack);
    if (feed == TFeed::Elsewhere)
        return builder.Take(read.data(), block.size());
    const TUtf8Block checked = CheckUtf8Block(read.data(), block.size());
    return builder.Take(read.data(), block.size(), &checked);
}

// The text of Bytes fed in blocks of the given sizes, the last size repeated, once or again as
// the builder asks; none when refused.
std::optional<TBoxText> Built(std::string_view bytes, std::size_t capacity,
                              const std::vector<std::size_t> &blocks, TBoxTextBytes how,
                              TFeed feed = TFeed::OwnBlock)
{
    try {
        for (;;) {
            TBoxTextBuilder builder(capacity, bytes.size(), how);
            std::string_view rest = bytes;
            for (std::size_t i = 0; !rest.empty(); ++i) {
                const std::size_t count =
                    std::min(rest.size(), blocks[std::min(i, blocks.size() - 1)]);
                if (!TakeBlock(builder, rest.substr(0, count), feed))
                    break;
                rest.remove_prefix(count);
            }
            if (std::optional<TBoxText> text = builder.Finish())
                return text;
            if (how != TBoxTextBytes::Again) {
                ADD_FAILURE() << "asked for the bytes again";
                return std::nullopt;
            }
            how = TBoxTextBytes::AgainAsCodePage950;
        }
    } catch (const EMemoCapacityError &) {
        return std::nullopt;
    }
}

std::optional<TBoxText> Reference(std::string_view bytes, std::size_t capacity)
{
    try {
        return BoxTextFromBytes(bytes, capacity);
    } catch (const EMemoCapacityError &) {
        return std::nullopt;
    }
}

void ExpectSame(const std::string &bytes, std::size_t capacity,
                const std::vector<std::size_t> &blocks)
{
    const std::optional<TBoxText> expected = Reference(bytes, capacity);
    for (const TFeed feed : {TFeed::OwnBlock, TFeed::Elsewhere, TFeed::ElsewhereChecked}) {
        for (const TBoxTextBytes how : {TBoxTextBytes::Once, TBoxTextBytes::Again}) {
            const std::optional<TBoxText> built = Built(bytes, capacity, blocks, how, feed);
            ASSERT_EQ(built.has_value(), expected.has_value())
                << testing::PrintToString(bytes) << " capacity " << capacity << " as " << int(how)
                << " fed " << int(feed);
            if (expected) {
                ASSERT_EQ(built->Bytes.View(), expected->Bytes.View())
                    << testing::PrintToString(bytes) << " as " << int(how) << " fed " << int(feed);
                ASSERT_EQ(built->Encoding, expected->Encoding)
                    << testing::PrintToString(bytes) << " fed " << int(feed);
            }
        }
    }
}

struct BuilderCase
{
    const char *name;
    std::string bytes;
};

void PrintTo(const BuilderCase &c, std::ostream *os)
{
    *os << c.name;
}

class BuilderTest : public testing::TestWithParam<BuilderCase>
{
};

// Every way of cutting the bytes in two, three and in blocks of one byte.
TEST_P(BuilderTest, GivesTheTextOfTheWholeBytesWhereverTheBlocksEnd)
{
    const std::string &bytes = GetParam().bytes;
    ExpectSame(bytes, SIZE_MAX, {TBoxTextBuilder::BlockSize});
    ExpectSame(bytes, SIZE_MAX, {1});
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        ExpectSame(bytes, SIZE_MAX, {cut, TBoxTextBuilder::BlockSize});
        ExpectSame(bytes, SIZE_MAX, {cut, 17, 3});
    }
}

const std::string Line = "a line of plain words, long enough for sixteen bytes at once\n";
const std::string Big5 = "\xa4\xe5\xa6\x72";         // 文字
const std::string Utf8 = "\xe6\x96\x87\xe5\xad\x97"; // 文字

INSTANTIATE_TEST_SUITE_P(
    Texts, BuilderTest,
    testing::Values(
        BuilderCase{"Empty", ""}, BuilderCase{"AsciiLines", Line + Line + "no break at the end"},
        BuilderCase{"CrLfLines", "one\r\ntwo\r\n" + std::string(40, 'x') + "\r\n\r\n"},
        BuilderCase{"OnlyLfs", std::string(70, '\n')},
        BuilderCase{"OnlyCrs", std::string(70, '\r')},
        BuilderCase{"MixedBreaks", "\n\r\r\n\n\r" + std::string(20, 'y') + "\r\r\n\n\r\n\r"},
        BuilderCase{"CrAtTheEnd", std::string(33, 'z') + "\r"},
        BuilderCase{"NulInAscii", Line + "before\0after\n"s},
        BuilderCase{"NulRightAfterCr", Line + "\r\0\n"s},
        BuilderCase{"Big5AfterAscii", Line + Big5 + "\n" + Big5 + "\r\n" + Line},
        // A break right after a lead byte is its second byte.
        BuilderCase{"LeadBytesBeforeBreaks", Line + "\xa4\r\xa4\n\xa4\r\n" +
                                                 std::string(35, '\xa4') + "\n" +
                                                 std::string(36, '\xa4') + "\r\n" + Line},
        BuilderCase{"Big5WithNul", Line + Big5 + "\xa4\0\n"s + Big5},
        BuilderCase{"Utf8Lines", Line + Utf8 + "\n" + Utf8 + "\r" + Utf8 + "\r\n" + Line + Utf8},
        BuilderCase{"Utf8FromTheStart", Utf8 + "\n" + Line},
        BuilderCase{"Utf8ByteOrderMark", "\xef\xbb\xbf" + Line + Utf8 + "\n"},
        BuilderCase{"ByteOrderMarkAlone", "\xef\xbb\xbf"},
        BuilderCase{"Utf8CutOffAtTheEnd", Line + Utf8 + "\n\xe6\x96"},
        BuilderCase{"Utf8WithNul", Utf8 + "\n\0\xff"s},
        // Valid UTF-8 for a while, then a byte that cannot be: code page 950 after all, and
        // 87 (the last byte of 文) takes the LF after it.
        BuilderCase{"Utf8UntilItIsNot", Line + Utf8 + "\xe6\x96\x87\n" + Line + "\xe6\x96\x87\r" +
                                            std::string(20, '\n') + "\xff\n" + Line},
        BuilderCase{"NotUtf8AfterACr", Utf8 + "\r\xff\n"},
        BuilderCase{"NotUtf8AfterALeadByte", "\xc3\xa9\xc3\xff\n\n"},
        BuilderCase{"LongValidRunOfLeadBytes", std::string(40, '\xc2') + "\xa1\n\xa1\xff\n"},
        // Sequences of four bytes, cut anywhere; and sequences that only look like UTF-8 (a
        // surrogate, an overlong form, one beyond U+10FFFF) cut anywhere, which make the bytes
        // code page 950.
        BuilderCase{"Utf8FourByteCharacters",
                    Line + "\xf0\x9f\x98\x80\n\xf0\x9f\x98\x80" + Utf8 + "\xf4\x8f\xbf\xbf"},
        BuilderCase{"Utf8ThenASurrogate", Utf8 + "\n\xed\xa0\x80\n" + Utf8},
        BuilderCase{"Utf8ThenAnOverlongForm", Utf8 + "\n\xf0\x8f\xbf\xbf\n" + Utf8},
        BuilderCase{"Utf8ThenBeyondTheLast", Utf8 + "\n\xf4\x90\x80\x80\n" + Utf8}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(Builder, RandomBytesInRandomBlocksGiveTheTextOfTheWhole)
{
    std::minstd_rand random(20);
    const char alphabet[] = {'a',    ' ',    '\r',   '\n',   '\xa4', '\x40', '\xe6', '\x96',
                             '\x87', '\xef', '\xbb', '\xbf', '\xc3', '\xa9', '\xff', '\0'};
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(random() % 200, 'a');
        // Some texts plain ASCII for long stretches, some UTF-8, some anything.
        const std::size_t letters = std::size(alphabet) - (round % 3 == 0 ? 0 : 1);
        const std::size_t plain = round % 2 ? 4 : letters;
        for (char &c : bytes)
            c = alphabet[random() % (random() % 4 == 0 ? letters : plain)];
        const std::size_t capacity = round % 5 == 0 ? random() % 400 : SIZE_MAX;
        const std::vector<std::size_t> blocks = {1 + random() % 40, 1 + random() % 40,
                                                 1 + random() % 40};
        ExpectSame(bytes, capacity, blocks);
    }
}

// The capacity counts the text the box would hold: a longer one is refused as soon as it is
// sure to be longer, before the rest is taken.
TEST(Builder, RefusesATextOverTheCapacityBeforeItsEnd)
{
    TBoxTextBuilder builder(100, 0);
    EXPECT_TRUE(builder.Append(std::string(100, 'x')));
    EXPECT_THROW(builder.Append("x"), EMemoCapacityError);

    TBoxTextBuilder breaks(100, 0);
    EXPECT_THROW(breaks.Append(std::string(51, '\n')), EMemoCapacityError); // 102 bytes
}

// A UTF-8 text that only its breaks make longer than the box takes is refused, the bytes past
// that point checked but not kept: room for more than the capacity and a few blocks is never
// needed (the sanitizers catch a write past it). Its bytes might still be code page 950 text
// that fits.
TEST(Builder, AUtf8TextTooLongOnceNormalisedIsKeptNoFurther)
{
    constexpr std::size_t capacity = 1 << 20;
    const std::string text = "\xc3\xa9" + std::string(capacity - 2, '\n');
    for (const TBoxTextBytes how : {TBoxTextBytes::Once, TBoxTextBytes::Again}) {
        TBoxTextBuilder builder(capacity, text.size(), how);
        builder.Append(text);
        EXPECT_THROW(builder.Finish(), EMemoCapacityError);
    }
    TBoxTextBuilder notUtf8(capacity, text.size() + 1, TBoxTextBytes::Again);
    EXPECT_FALSE(notUtf8.Append(text + "\xff"));
    EXPECT_FALSE(notUtf8.Finish().has_value());
}

// UTF-8 text normalised as it is read is asked for again only when a byte that cannot be UTF-8
// comes after a whole block of it; sooner, the block at hand is normalised again as code page
// 950.
TEST(Builder, AsksForTheBytesAgainOnlyForALateByteThatIsNotUtf8)
{
    const std::string utf8 = "\xe6\x96\x87\n";
    TBoxTextBuilder early(1000, 0, TBoxTextBytes::Again);
    EXPECT_TRUE(early.Append("abc" + utf8 + "\xff"));
    EXPECT_TRUE(early.Finish().has_value());

    TBoxTextBuilder late(1000, 0, TBoxTextBytes::Again);
    EXPECT_TRUE(late.Append("abc" + utf8));
    EXPECT_FALSE(late.Append("\xff"));
    EXPECT_FALSE(late.Finish().has_value());

    TBoxTextBuilder cutOff(1000, 0, TBoxTextBytes::Again);
    EXPECT_TRUE(cutOff.Append(utf8 + "\xe6"));
    EXPECT_FALSE(cutOff.Finish().has_value());
}

} // namespace

// A block checked on the reader's thread names the stretch it vouches for: past the bytes that
// may continue a sequence of the block before (three at most), and before a sequence it cuts
// off. Only a stretch the builder finds the same saves it the check.
TEST(Builder, ABlockCheckedAheadNamesTheStretchItChecked)
{
    const struct
    {
        std::string bytes;
        std::size_t begin, end;
        bool valid;
    } cases[] = {
        {"plain", 0, 5, true},
        {"\x96\x87 after a cut", 2, 14, true},
        {"\x80\x80\x80\x80 four", 3, 9, false},
        {"ab\xe6\x96", 0, 2, true},
        {"ab\xe6", 0, 2, true},
        {"ab\xf0\x9f\x98", 0, 2, true},
        {"ab\xc3", 0, 2, true},
        {"ab\xe6\x96\x87", 0, 5, true},
        {"ab\xff", 0, 3, false},
        {"\x96"
         "ab\xe6",
         1, 3, true},
        {"\x96\x87", 2, 2, true},
        {"\xe6", 0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        std::string read = c.bytes;
        read.resize(c.bytes.size() + TLineBreakStream::Slack);
        const TUtf8Block block = CheckUtf8Block(read.data(), c.bytes.size());
        EXPECT_EQ(block.Begin, read.data() + c.begin);
        EXPECT_EQ(block.End, read.data() + c.end);
        EXPECT_EQ(block.Valid, c.valid);
    }
}

// Checking blocks ahead is of use only while the text may still be UTF-8 or code page 950.
TEST(Builder, AsksForBlocksCheckedAheadOnlyWhileTheEncodingIsOpen)
{
    TBoxTextBuilder open(SIZE_MAX, 0);
    EXPECT_TRUE(open.Append("plain words " + Utf8));
    EXPECT_TRUE(open.ChecksUtf8());
    TBoxTextBuilder decided(SIZE_MAX, 0);
    EXPECT_TRUE(decided.Append("plain \xff words"));
    EXPECT_FALSE(decided.ChecksUtf8());
    TBoxTextBuilder ended(SIZE_MAX, 0);
    EXPECT_FALSE(ended.Append("plain\0rest"s));
    EXPECT_FALSE(ended.ChecksUtf8());
}
