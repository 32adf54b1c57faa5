#include "core/CodePage.h"
#include "core/LetGoAside.h"
#include "core/PieceTable.h"
#include "core/TextDecoding.h"

#include "support/FailingAllocation.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

// The first paragraph boundary at or after / before a position, read from a plain string.
std::int64_t ModelParagraphEnd(const std::string &s, std::int64_t at)
{
    const auto found = s.find("\r\n", std::size_t(at));
    return found == std::string::npos ? std::int64_t(s.size()) : std::int64_t(found);
}

// The CR of the first or last CR LF whose CR stands in [From, To).
std::optional<std::int64_t> ModelBreak(const std::string &s, std::int64_t from, std::int64_t to,
                                       bool last)
{
    std::optional<std::int64_t> found;
    for (std::int64_t i = from; i < to && i + 1 < std::int64_t(s.size()); ++i)
        if (s[std::size_t(i)] == '\r' && s[std::size_t(i) + 1] == '\n') {
            found = i;
            if (!last)
                break;
        }
    return found;
}

std::int64_t ModelParagraphStart(const std::string &s, std::int64_t at)
{
    if (at < 2)
        return 0;
    const auto found = s.rfind("\r\n", std::size_t(at - 2));
    return found == std::string::npos ? 0 : std::int64_t(found) + 2;
}

TEST(PieceTable, EditsGiveTheBytesOfTheSameEditsOnAString)
{
    std::minstd_rand random(7);
    std::string model = "loaded\r\ntext\r\n\r\nwith lines";
    TPieceTable table(model, TTextEncoding::CodePage950);
    const std::string inserts[] = {"a", "\r\n", "\n", "\r", "xy\r\nz", "\xe6\x96\x87"};
    for (int step = 0; step < 2000; ++step) {
        const auto at = std::int64_t(random() % (model.size() + 1));
        if (random() % 3 == 0) {
            const auto length = std::int64_t(random() % 6);
            table.Erase(at, length);
            model.erase(std::size_t(at), std::size_t(length));
        } else {
            const std::string &text = inserts[random() % std::size(inserts)];
            table.Insert(at, text);
            model.insert(std::size_t(at), text);
        }
        ASSERT_EQ(table.Size(), std::int64_t(model.size()));
        const auto probe = std::int64_t(random() % (model.size() + 1));
        ASSERT_EQ(table.ParagraphEnd(probe), ModelParagraphEnd(model, probe)) << probe;
        ASSERT_EQ(table.ParagraphStart(probe), ModelParagraphStart(model, probe)) << probe;
        const auto to = probe + std::int64_t(random() % 12);
        ASSERT_EQ(table.FirstBreak(probe, to), ModelBreak(model, probe, to, false)) << probe;
        ASSERT_EQ(table.LastBreak(probe, to), ModelBreak(model, probe, to, true)) << probe;
    }
    EXPECT_EQ(table.Bytes(0, table.Size()), model);
    EXPECT_EQ(table.Bytes(3, 9), model.substr(3, 6));
    EXPECT_EQ(table.At(5), static_cast<unsigned char>(model[5]));
}

TEST(PieceTable, ACopyKeepsItsTextWhileTheOriginalIsEdited)
{
    TPieceTable table("one two", TTextEncoding::CodePage950);
    const TPieceTable before = table;
    table.Insert(3, ",");
    table.Erase(0, 1);
    EXPECT_EQ(before.Bytes(0, before.Size()), "one two");
    EXPECT_EQ(table.Bytes(0, table.Size()), "ne, two");
}

// A copy is read on another thread while typing goes on in the table it was made from: the
// bytes it holds never move, however much is typed after (blocks fill and new ones begin), so
// the reader finds them as they were, and the copy cost nothing.
TEST(PieceTable, ACopyIsReadOnAnotherThreadWhileTypingGoesOn)
{
    TPieceTable table;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        const std::string word = "word " + std::to_string(i) + " ";
        table.Insert(table.Size(), word);
        expected += word;
    }
    const TPieceTable copy = table;
    std::string read;
    std::thread reader([&] {
        for (int pass = 0; pass < 50; ++pass)
            read = copy.Bytes(0, copy.Size());
    });
    const std::string chunk(1 << 20, 'x');
    for (std::size_t typed = 0; typed < 3 * TTypedBytes::BlockSize; typed += chunk.size())
        table.Insert(table.Size() / 2, chunk);
    reader.join();
    EXPECT_EQ(read, expected);
    EXPECT_EQ(copy.Bytes(0, copy.Size()), expected);
    EXPECT_EQ(table.Size(), std::int64_t(expected.size() + 3 * TTypedBytes::BlockSize));
}

// A piece typed in one go lies in one block, whatever its size: bigger than a block, or
// coming when the last block is nearly full.
TEST(PieceTable, TypedBytesOfAnySizeReadBackWhole)
{
    TPieceTable table;
    const std::string nearlyFull(TTypedBytes::BlockSize - 3, 'a');
    const std::string big(TTypedBytes::BlockSize + 5, 'b');
    table.Insert(0, nearlyFull);
    table.Insert(table.Size(), "cdef");
    table.Insert(table.Size(), big);
    table.Insert(2, "");
    EXPECT_EQ(table.Bytes(0, table.Size()), nearlyFull + "cdef" + big);
    EXPECT_EQ(table.Bytes(std::int64_t(nearlyFull.size()) - 1, std::int64_t(nearlyFull.size()) + 5),
              "acdefb");
    // Pieces cut at the edge between blocks, and read from the cut on.
    const auto edge = std::int64_t(nearlyFull.size());
    table.Insert(edge - 1, "|");
    table.Insert(edge + 2, "|");
    EXPECT_EQ(table.Bytes(edge - 2, edge + 6), "a|ac|def");
}

// Where the byte at At stands in memory.
const char *WhereIs(const TPieceTable &table, std::int64_t at)
{
    const char *where = nullptr;
    table.Visit(at, at + 1, [&](std::string_view run, TTextEncoding, std::int64_t) {
        where = run.data();
        return false;
    });
    return where;
}

// Bytes that fill what is left of their block go in it, the next begin a block of their own, and
// a block's first bytes stand at its start, as the allocator aligns it: a piece as big as a new
// block fits it.
TEST(PieceTable, TypedBytesFillTheirBlockExactly)
{
    TPieceTable table;
    const std::string most(TTypedBytes::BlockSize - 3, 'a');
    table.Insert(0, most);
    table.Insert(table.Size(), "xyz");
    table.Insert(table.Size(), "w");
    EXPECT_EQ(table.Bytes(table.Size() - 5, table.Size()), "axyzw");
    const auto edge = std::int64_t(most.size());
    EXPECT_EQ(WhereIs(table, edge), WhereIs(table, 0) + edge);
    for (const std::int64_t first : {std::int64_t(0), table.Size() - 1})
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(WhereIs(table, first)) % alignof(std::uint64_t),
                  0u)
            << first;
}

// Putting nothing in or taking nothing out is no edit: the table is still the copy made before.
TEST(PieceTable, NothingInsertedOrErasedIsNoEdit)
{
    const std::vector<std::function<void(TPieceTable &)>> edits = {
        [](TPieceTable &table) { table.Insert(2, ""); },
        [](TPieceTable &table) {
            TTypedBlock nothing;
            table.Insert(2, nothing);
        },
        [](TPieceTable &table) { table.Erase(2, 0); },
        [](TPieceTable &table) { table.InsertPieces(2, table, 1, 1); },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        TPieceTable table("abcd", TTextEncoding::CodePage950);
        table.Insert(4, "ef");
        const TPieceTable before = table;
        edits[i](table);
        EXPECT_TRUE(table.IsCopyOf(before)) << i;
        EXPECT_EQ(table.Bytes(0, table.Size()), "abcdef") << i;
    }
}

TTypedBlock BlockOf(std::string_view bytes)
{
    TTypedBlock block(bytes.size());
    std::memcpy(block.Data(), bytes.data(), bytes.size());
    return block;
}

// Each big paste's bytes are a block of their own: as many go in as memory allows, each with a
// letter typed after it, and the letters share the block typing goes on in rather than each
// taking a new one.
TEST(PieceTable, TakesInAsManyBlocksAsMemoryAllows)
{
    constexpr std::size_t Rounds = 10000;
    TPieceTable table;
    std::string expected;
    for (std::size_t i = 0; i < Rounds; ++i) {
        TTypedBlock pasted = BlockOf("paste ");
        table.Insert(table.Size(), pasted);
        ASSERT_EQ(pasted.Size(), 0u) << i;
        table.Insert(table.Size(), "t");
        expected += "paste t";
    }
    table.Erase(0, 1);
    table.Insert(0, "P");
    EXPECT_EQ(table.Bytes(0, table.Size()), "P" + expected.substr(1));
    std::vector<const char *> typed;
    table.Visit(0, table.Size(), [&](std::string_view run, TTextEncoding, std::int64_t) {
        if (run == "t")
            typed.push_back(run.data());
        return true;
    });
    ASSERT_EQ(typed.size(), Rounds);
    for (std::size_t i = 1; i < Rounds; ++i)
        ASSERT_EQ(typed[i], typed[0] + i) << i;
}

// Taking a block in fails, when there is no room for it, before anything changes: the block keeps
// its bytes and goes in the next time; however many went in before it.
TEST(PieceTable, ABlockIsTakenInWholeOrNotAtAll)
{
    TTypedBytes typed;
    int failures = 0;
    for (int i = 0; i < 100; ++i) {
        TTypedBlock block = BlockOf("block");
        bool threw = false;
        FailAllocation(0);
        try {
            typed.Adopt(block);
        } catch (const std::bad_alloc &) {
            threw = true;
        }
        ASSERT_EQ(StopFailingAllocations(), threw) << i;
        if (threw) {
            ++failures;
            ASSERT_EQ(block.View(), "block") << i;
            typed.Adopt(block);
        }
        ASSERT_EQ(block.Size(), 0u) << i;
    }
    EXPECT_GT(failures, 1);
}

// A paste's block dropped where it was made, and a text's typed bytes once the last table that
// reads them goes, are let go of on a thread of their own when big (the window's thread need not
// wait for the system), here when not: the typed bytes all at once, whatever their blocks.
TEST(PieceTable, BigBlocksAreLetGoOfAside)
{
    const struct
    {
        std::size_t block;
        const char *typed;
        std::size_t aside;
    } cases[] = {
        {LetGoAsideFrom - 1, "", 0},
        {LetGoAsideFrom, "", 1},
        // With the block typing goes on in, more than one block's worth.
        {LetGoAsideFrom - 1, "t", 1},
    };
    for (const auto &c : cases) {
        std::size_t count = LetGoAsideCount();
        {
            const TTypedBlock dropped(c.block);
        }
        EXPECT_EQ(LetGoAsideCount(), count + (c.block >= LetGoAsideFrom)) << c.block;
        count = LetGoAsideCount();
        {
            TPieceTable table;
            TTypedBlock pasted(c.block);
            table.Insert(0, pasted);
            table.Insert(0, c.typed);
            const TPieceTable copy = table;
            table = TPieceTable();
            EXPECT_EQ(LetGoAsideCount(), count) << c.block << c.typed;
        }
        EXPECT_EQ(LetGoAsideCount(), count + c.aside) << c.block << c.typed;
    }
}

// A block let go of here, dropped or with the last table that reads it, gives its pages back in
// slices from one slice's size on, as does the block typing went on in (16 MiB).
TEST(PieceTable, BlocksLetGoOfHereGiveTheirPagesBackInSlices)
{
    // Blocks of this size mapped and unmapped each time, as malloc does until it frees one
    // under 32 MiB: it would then keep such memory, asked huge pages for, for later blocks.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    for (const std::size_t size : {GiveBackSlice - 1, GiveBackSlice}) {
        const bool sliced = size >= GiveBackSlice;
        std::size_t slices = GivenBackSlices();
        {
            const TTypedBlock dropped(size);
        }
        EXPECT_EQ(GivenBackSlices() > slices, sliced) << size;
        slices = GivenBackSlices();
        {
            TPieceTable table;
            TTypedBlock pasted(size);
            table.Insert(0, pasted);
            EXPECT_EQ(GivenBackSlices(), slices) << size;
        }
        EXPECT_EQ(GivenBackSlices() > slices, sliced) << size;
    }
    const std::size_t slices = GivenBackSlices();
    {
        TPieceTable table;
        table.Insert(0, "t");
    }
    EXPECT_GT(GivenBackSlices(), slices);
}

// A block moved onto another lets go of the other's bytes, a big one's aside, and takes these;
// moved onto itself, it keeps them.
TEST(PieceTable, ABlockMovedOntoAnotherTakesItsPlace)
{
    for (const std::size_t size : {std::size_t(3), LetGoAsideFrom}) {
        TTypedBlock block = BlockOf("abc");
        TTypedBlock replaced(size);
        const std::size_t count = LetGoAsideCount();
        replaced = std::move(block);
        EXPECT_EQ(LetGoAsideCount(), count + (size >= LetGoAsideFrom)) << size;
        EXPECT_EQ(replaced.View(), "abc") << size;
        TTypedBlock &same = replaced;
        replaced = std::move(same);
        EXPECT_EQ(replaced.View(), "abc") << size;
    }
}

TEST(PieceTable, TypedBytesAreUtf8AndLoadedOnesKeepTheirEncoding)
{
    TPieceTable table("\xa4\xe5", TTextEncoding::CodePage950);
    table.Insert(2, "\xe5\xad\x97");
    EXPECT_EQ(table.RunAt(0).Encoding, TTextEncoding::CodePage950);
    EXPECT_EQ(table.RunAt(2).Encoding, TTextEncoding::Utf8);
    EXPECT_EQ(PlainText(table, 0, table.Size()), QStringLiteral("文字"));
}

struct ShownCase
{
    const char *name;
    std::string bytes;
    TTextEncoding encoding;
    QString shown;
};

class PlainTextTest : public testing::TestWithParam<ShownCase>
{
};

TEST_P(PlainTextTest, ShowsTheCharactersTheOldViewShowed)
{
    const TPieceTable table(GetParam().bytes, GetParam().encoding);
    EXPECT_EQ(PlainText(table, 0, table.Size()), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, PlainTextTest,
    testing::Values(ShownCase{"Empty", "", TTextEncoding::CodePage950, ""},
                    ShownCase{"Breaks", "a\r\n\r\nb\r\n", TTextEncoding::CodePage950, "a\n\nb\n"},
                    ShownCase{"Big5", "\xa4\xe5\xa6\x72\r\n\xb6\x7d", TTextEncoding::CodePage950,
                              QStringLiteral("文字\n開")},
                    // A CR or LF after a lead byte is the rest of a character that did not decode.
                    ShownCase{"StrayBreakBytes", "a\xa4\rb\xa4\nc\xa4\r\r\n",
                              TTextEncoding::CodePage950,
                              QStringLiteral("a\uFFFDb\uFFFDc\uFFFD\n")},
                    ShownCase{"LeadByteAtTheEnd", "ab\xa4", TTextEncoding::CodePage950,
                              QStringLiteral("ab\uFFFD")},
                    ShownCase{"Utf8", "\xe6\x96\x87\r\n\xf0\x9f\x98\x80", TTextEncoding::Utf8,
                              QStringLiteral("文\n\U0001F600")}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(CodePage950Table, DecodesEveryPairAsTheConverterDoes)
{
    std::string bytes;
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int trail = 0x30; trail <= 0xFF; ++trail) {
            bytes += char(lead);
            bytes += char(trail);
            bytes += 'x';
        }
    QString decoded;
    DecodeCodePage950Into(bytes, 0, decoded, nullptr);
    QString expected = DecodeCodePage950(bytes);
    expected.remove(u'\r').remove(u'\n');
    EXPECT_EQ(decoded, expected);
}

// Counting characters without making them gives what a copy holds, and every count reached
// from the start ends where that many characters of the copy end.
TEST_P(PlainTextTest, CountsTheCharactersItShows)
{
    const TPieceTable table(GetParam().bytes, GetParam().encoding);
    const QString shown = PlainText(table, 0, table.Size());
    EXPECT_EQ(CountCharacters(table, 0, table.Size()), shown.size());
    for (qsizetype k = 0; k <= shown.size(); ++k) {
        const std::int64_t at = AdvanceCharacters(table, 0, k);
        const qsizetype before = PlainText(table, 0, at).size();
        // Half of an astral character is not a place: the count stops before it.
        EXPECT_TRUE(before == k || (before == k - 1 && shown.at(k - 1).isHighSurrogate())) << k;
        EXPECT_EQ(CountCharacters(table, 0, at), before) << k;
    }
}

// The copy made straight as UTF-8 is the copy's characters in UTF-8, for every stretch of the
// texts above.
TEST_P(PlainTextTest, MadeAsUtf8IsTheSameCopy)
{
    const TPieceTable table(GetParam().bytes, GetParam().encoding);
    for (std::int64_t from = 0; from <= table.Size(); ++from)
        for (std::int64_t to = from; to <= table.Size(); ++to) {
            QByteArray utf8;
            EXPECT_TRUE(AppendPlainTextUtf8(table, from, to, utf8));
            EXPECT_EQ(utf8, PlainText(table, from, to).toUtf8()) << from << ".." << to;
        }
}

// The same over texts of loaded code page 950 and typed UTF-8 pieces, breaks and bad bytes
// among them and across their edges; and a copy asked to stop makes no more.
TEST(PlainTextUtf8, MatchesTheCopyOverPiecesOfBothEncodings)
{
    std::minstd_rand random(7);
    const std::string loadedBytes[] = {"a", "\r", "\n", "\xa4", "\xe5", "\x81", "\xff", "@"};
    const std::string typed[] = {"\xe6\x96\x87",     "\r\n",        "\r", "\n", "\xe6\x96", "x",
                                 "\xf0\x9f\x98\x80", "\xed\xa0\x80"};
    for (int round = 0; round < 40; ++round) {
        std::string loaded;
        for (int i = 0; i < 60; ++i)
            loaded += loadedBytes[random() % std::size(loadedBytes)];
        TPieceTable table(loaded, TTextEncoding::CodePage950);
        for (int edit = 0; edit < 8; ++edit)
            table.Insert(std::int64_t(random() % std::uint64_t(table.Size() + 1)),
                         typed[random() % std::size(typed)]);
        for (int range = 0; range < 40; ++range) {
            std::int64_t from = std::int64_t(random() % std::uint64_t(table.Size() + 1));
            std::int64_t to = std::int64_t(random() % std::uint64_t(table.Size() + 1));
            if (from > to)
                std::swap(from, to);
            QByteArray utf8;
            AppendPlainTextUtf8(table, from, to, utf8);
            ASSERT_EQ(utf8, PlainText(table, from, to).toUtf8())
                << round << ": " << from << ".." << to;
        }
        const std::atomic<bool> stop = true;
        QByteArray stopped;
        EXPECT_FALSE(AppendPlainTextUtf8(table, 0, table.Size(), stopped, &stop));
        EXPECT_TRUE(stopped.isEmpty());
    }
}

} // namespace

namespace {

// A lead byte that ends the loaded text stands alone: the byte after it, typed text of another
// buffer, is not its second byte, nor is any byte past the loaded one's end read for it.
TEST(PlainTextOfPieces, ALeadByteAtTheEndOfAPieceStandsAlone)
{
    TPieceTable table(std::string_view("a\xa4"), TTextEncoding::CodePage950);
    table.Insert(table.Size(), "\xe5");         // no character alone in UTF-8 either
    table.Insert(table.Size(), "\xe4\xb8\xad"); // 中
    const QString expected = QStringLiteral("a\uFFFD\uFFFD中");
    EXPECT_EQ(PlainText(table, 0, table.Size()), expected);
    QByteArray utf8;
    AppendPlainTextUtf8(table, 0, table.Size(), utf8);
    EXPECT_EQ(QString::fromUtf8(utf8), expected);
    EXPECT_EQ(CountCharacters(table, 0, table.Size()), 4);
}

} // namespace
