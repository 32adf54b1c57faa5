#include "core/Exceptions.h"
#include "core/LetGoAside.h"
#include "core/PastedText.h"
#include "core/PieceTable.h"
#include "core/TextDecoding.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <random>
#include <utility>

namespace {

QByteArray Of(std::string_view bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

std::string Made(const TTypedBlock &block)
{
    return std::string(block.View());
}

// What the box took from a paste before: the offer read as characters, then made into bytes.
std::string ThroughCharacters(const QByteArray &utf8)
{
    return BoxBytes(QString::fromUtf8(utf8));
}

// Random offers of the bytes that matter to the breaks and to UTF-8, cut anywhere: each made
// straight from its bytes, and from its characters, as the slower way through characters makes
// it, in one piece or several. Lengths around the sixteen bytes taken at a time, and runs of
// them.
TEST(PastedText, MakesWhatTheWayThroughCharactersMakes)
{
    const std::vector<std::string> pieces = {
        "a", " ", "\r", "\n", "\r\n", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2", "\xE2\x80", "\x80",
        "\xE2\x80\xA7", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE6\x96\x87", std::string(1, '\0'),
        "\xFF", "\xED\xA0\x80",
        // Runs that the sixteen bytes at a time pass over.
        "0123456789abcdef", "0123456789abcde"};
    std::mt19937 random(17);
    for (int round = 0; round < 3000; ++round) {
        std::string offer;
        const int count = int(random() % 60);
        for (int i = 0; i < count; ++i)
            offer += pieces[random() % pieces.size()];
        const QByteArray utf8 = Of(offer);
        const std::string expected = ThroughCharacters(utf8);
        // In pieces made apart too, cut anywhere they may be.
        const unsigned threads = 1 + round % 5;
        ASSERT_EQ(Made(PastedBytes(utf8, nullptr, threads)), expected) << "round " << round;
        ASSERT_EQ(Made(PastedBytes(QString::fromUtf8(utf8), nullptr, threads)), expected)
            << "round " << round;
        // No paste makes fewer bytes than the fewest told of its bytes, or of their count.
        ASSERT_LE(FewestPastedBytes(offer), expected.size()) << "round " << round;
        ASSERT_LE(FewestPastedBytes(std::uint64_t(offer.size())), expected.size())
            << "round " << round;
    }
}

// The fewest bytes told are as few as a text can make: of bytes seen, those they make where no
// byte may start a character that is not UTF-8; of a count of bytes, those of as many U+2028.
TEST(PastedText, TheFewestBytesAreThoseOfTheTextsThatMakeFewest)
{
    const std::string separators = std::string("\xE2\x80\xA8").append("\xE2\x80\xA9");
    for (const std::string &text : {std::string(), std::string("plain"), separators}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FewestPastedBytes(text), Made(PastedBytes(Of(text))).size());
    }
    EXPECT_EQ(FewestPastedBytes(std::uint64_t(separators.size())),
              Made(PastedBytes(Of(separators))).size());
    const std::uint64_t counts[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {6, 4}, {7, 5}};
    for (const auto &[count, fewest] : counts)
        EXPECT_EQ(FewestPastedBytes(count), fewest) << count;
}

// Valid UTF-8 goes in byte for byte, only its breaks made CR LF.
TEST(PastedText, KeepsValidBytesAsTheyAre)
{
    const std::string offer = "a\xF0\x9F\x98\x80z\r\nb\nc\rd\xE2\x80\xA8"
                              "e\xE2\x80\xA9"
                              "f\r";
    EXPECT_EQ(Made(PastedBytes(Of(offer))), "a\xF0\x9F\x98\x80z\r\nb\r\nc\r\nd\r\ne\r\nf\r\n");
    EXPECT_EQ(Made(PastedBytes(QByteArray())), "");
}

// Bytes read from another program lie in a buffer with room after them, as they are handed
// over here: a CR at their end is a break of its own, whatever byte the room holds next, at
// the end of a run of sixteen bytes or not.
TEST(PastedText, ACrAtTheEndIsABreakOfItsOwnWhateverLiesPastIt)
{
    for (const std::string &offer : {std::string("a\r"), std::string(15, 'a') + "\r",
                                     std::string(31, 'a') + "\r", std::string(33, 'a') + "\r"}) {
        SCOPED_TRACE(offer.size());
        const std::string room = offer + "\n";
        const QByteArray read = QByteArray::fromRawData(room.data(), qsizetype(offer.size()));
        EXPECT_EQ(Made(PastedBytes(read, nullptr, 1)), offer + "\n");
    }
}

// Valid UTF-8 is taken as its bytes in every piece it is made in, cut between characters: never
// the way through characters, which would hold a copy of it twice its size meanwhile.
TEST(PastedText, ValidBytesMadeInPiecesAreNeverTakenAsCharacters)
{
    // The middle falls inside a character.
    const qsizetype count = qsizetype(GiveBackSlice / 2) + 1;
    const QByteArray offer = QByteArray("\xE4\xB8\xAD").repeated(count); // 中
    const std::size_t slices = GivenBackSlices();
    const TTypedBlock made = PastedBytes(offer, nullptr, 2);
    EXPECT_EQ(GivenBackSlices(), slices);
    EXPECT_TRUE(made.View() == std::string_view(offer.constData(), std::size_t(offer.size())));
}

// Where a megabyte's worth of work ends: a CR LF, and a character of two UTF-16 units, across it.
TEST(PastedText, ThePiecesOfTheWorkMeetWhole)
{
    constexpr qsizetype megabyte = 1 << 20;
    QString characters(megabyte - 1, QLatin1Char('a'));
    characters += QString::fromUtf8("\xF0\x9F\x98\x80\r\nb");
    TPasteProgress progress;
    const std::string expected = BoxBytes(characters);
    EXPECT_EQ(Made(PastedBytes(characters, &progress, 1)), expected);
    EXPECT_EQ(Made(PastedBytes(characters.toUtf8(), &progress, 1)), expected);
    EXPECT_GT(progress.Done, 0.99);
}

// Characters that are no UTF-16, a surrogate alone, go in as the toolkit's UTF-8 has them.
TEST(PastedText, TakesLoneSurrogatesAsTheToolkitDoes)
{
    const auto units = [](std::initializer_list<char16_t> list) {
        QString text;
        for (const char16_t unit : list)
            text += QChar(unit);
        return text;
    };
    for (const QString &characters : {units({'a', 0xD800, 'b'}), units({'a', 0xDC00}),
                                      units({0xD83D}), units({0xD83D, 0xDE00, 0xDE00})})
        EXPECT_EQ(Made(PastedBytes(characters)), BoxBytes(characters));
}

// The bytes a big paste made on its way, its pieces' UTF-8 and the characters of UTF-8 that is
// not valid, give their pages back in slices once they are written out.
TEST(PastedText, ItsOwnBigBytesGiveTheirPagesBackInSlices)
{
    // Blocks of this size mapped and unmapped each time, as malloc does until it frees one
    // under 32 MiB: it would then keep such memory, asked huge pages for, for later blocks.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QByteArray invalid(GiveBackSlice / 2 + 1, 'a');
    invalid[1] = '\xFF';
    const QString characters(qsizetype(2 * GiveBackSlice + 2), QLatin1Char('b'));
    for (const auto &[paste, expected] :
         {std::pair{std::function([&] { return PastedBytes(characters, nullptr, 2); }),
                    characters.toStdString()},
          std::pair{std::function([&] { return PastedBytes(invalid, nullptr, 1); }),
                    BoxBytes(QString::fromUtf8(invalid))}}) {
        const std::size_t slices = GivenBackSlices();
        EXPECT_EQ(Made(paste()), expected);
        EXPECT_GT(GivenBackSlices(), slices);
    }
}

// A cancelled paste stops with EAbort, whichever way it comes.
TEST(PastedText, StopsOnceCancelled)
{
    const QByteArray utf8(3 << 20, 'a');
    TPasteProgress progress;
    progress.Cancelled = true;
    EXPECT_THROW(PastedBytes(utf8, &progress), EAbort);
    EXPECT_THROW(PastedBytes(QString::fromLatin1(utf8), &progress), EAbort);
}

// Bytes made beforehand go into a table without a copy, as a piece among the others, and the
// table goes on taking typed bytes after them.
TEST(PastedText, ATableTakesTheBlockInWithoutACopy)
{
    TPieceTable table("loaded", TTextEncoding::Utf8);
    table.Insert(3, "typed");
    TTypedBlock block = PastedBytes(Of("pasted\n"));
    const char *made = block.Data();
    table.Insert(2, block);
    EXPECT_EQ(block.Size(), 0u);
    table.Insert(table.Size(), "more");
    EXPECT_EQ(table.Bytes(0, table.Size()), "lopasted\r\natypedded"
                                            "more");
    bool found = false;
    table.Visit(0, table.Size(), [&](std::string_view bytes, TTextEncoding, std::int64_t) {
        found = found || bytes.data() == made;
        return true;
    });
    EXPECT_TRUE(found) << "the pasted bytes were copied";
}

} // namespace
