// A big copy is decoded on a thread of its own: what each copy gives, however many copies share
// that work, and after a decoding that ran out of memory.

#include "core/PieceTable.h"
#include "support/AddressSpace.h"
#include "support/ErrorBoxReader.h"
#include "textbox/TextMime.h"

#include <QApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

// A text of numbered lines of code page 950, too big for a copy to be made at once.
struct TBigText
{
    TPieceTable table;
    QString whole;
};

TBigText BigText(std::size_t size)
{
    std::string bytes;
    QString whole;
    for (int i = 0; bytes.size() < size; ++i) {
        bytes += "\xa4\xe5 " + std::to_string(i) + "\r\n"; // 文
        whole += QStringLiteral("文 %1\n").arg(i);
    }
    return {TPieceTable(std::move(bytes), TTextEncoding::CodePage950), whole};
}

// A copy made while another is being decoded gives its own stretch of its own text, whether it
// shares the other's work (the same stretch of the same text) or not: a stretch that starts or
// ends elsewhere, or the same stretch of the text once edited.
TEST(BigCopy, EachCopyGivesItsOwnStretchWhileAnotherIsDecoded)
{
    const TBigText text = BigText(4 << 20);
    const std::int64_t size = text.table.Size();
    const std::int64_t lastLine = std::int64_t(text.table.Bytes(0, size).rfind("\xa4\xe5"));
    TPieceTable edited = text.table;
    edited.Insert(0, "new ");
    const struct
    {
        const char *name;
        const TPieceTable &table;
        std::int64_t from;
        std::int64_t to;
        QString expected;
    } cases[] = {
        {"SameStretch", text.table, 0, size, text.whole},
        {"LaterStart", text.table, 6, size, text.whole.mid(4)}, // after "文 0\n"
        {"EarlierEnd", text.table, 0, lastLine, text.whole.left(text.whole.lastIndexOf(u'文'))},
        // The last four bytes, two digits and a break, no longer in the stretch.
        {"EditedText", edited, 0, size, "new " + text.whole.chopped(3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TTextMime first(text.table, 0, size);
        const TTextMime second(c.table, c.from, c.to);
        EXPECT_EQ(second.text(), c.expected);
        EXPECT_EQ(first.text(), text.whole);
    }
}

// A big copy is made in pieces that end just after a break, or where no break comes soon, at a
// character's start: the copy is whole wherever its pieces end, whatever follows each break (a
// character of two or three bytes, a letter before one) and in a line too long for one piece.
TEST(BigCopy, IsWholeWhereverItsPiecesEnd)
{
    const struct
    {
        const char *Name;
        std::string Line;
        TTextEncoding Encoding;
        QString Characters;
        std::size_t Lines;
    } cases[] = {
        {"Cp950",
         "\xa4\xe5"
         "a\r\n",
         TTextEncoding::CodePage950, QStringLiteral("文a\n"), 2 << 20},
        {"Cp950LetterFirst", "a\xa4\xe5\r\n", TTextEncoding::CodePage950, QStringLiteral("a文\n"),
         2 << 20},
        {"Utf8", "\xe4\xb8\xad\r\n", TTextEncoding::Utf8, QStringLiteral("中\n"), 2 << 20},
        {"OneLine",
         "\xa4\xe5"
         "a",
         TTextEncoding::CodePage950, QStringLiteral("文a"), 4 << 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        std::string bytes;
        bytes.reserve(c.Line.size() * c.Lines);
        for (std::size_t i = 0; i < c.Lines; ++i)
            bytes += c.Line;
        const TPieceTable table(std::move(bytes), c.Encoding);
        const TTextMime copy(table, 0, table.Size());
        const QString text = copy.text();
        ASSERT_EQ(text.size(), c.Characters.size() * qsizetype(c.Lines));
        EXPECT_EQ(text, c.Characters.repeated(qsizetype(c.Lines)));
    }
}

// Another program reading a big copy right after it was made starts with its first piece, long
// before the rest is made.
TEST(BigCopy, ItsFirstPieceIsThereBeforeTheRest)
{
    for (const std::string line : {"\xa4\xe5 and more\r\n", "\xa4\xe5 and more"}) {
        SCOPED_TRACE(line);
        std::string bytes;
        while (bytes.size() < (96 << 20))
            bytes += line;
        // Each line's UTF-8 one byte longer, its break one byte shorter.
        const std::int64_t whole = std::int64_t(bytes.size() / line.size()) *
                                   std::int64_t(line.size() + (line.back() == '\n' ? 0 : 1));
        const TPieceTable table(std::move(bytes), TTextEncoding::CodePage950);
        const TTextMime copy(table, 0, table.Size());
        const std::shared_ptr<TSelectionSource> served = copy.Served();
        TSelectionSource::TPiece piece;
        TSelectionSource::TState state = TSelectionSource::TState::Making;
        while ((state = served->PieceAt(0, piece)) == TSelectionSource::TState::Making &&
               piece.Size == 0)
            std::this_thread::yield();
        EXPECT_GT(piece.Size, 0);
        EXPECT_LT(piece.Size, whole / 4);
        EXPECT_EQ(served->Made() == whole, state == TSelectionSource::TState::Done);
    }
}

// A copy let go of at once, before it is made or before it was ever asked for, ends at once and
// leaves the next copy whole.
TEST(BigCopy, ACopyLetGoOfAtOnceEndsAndTheNextIsWhole)
{
    const TBigText text = BigText(32 << 20);
    const std::int64_t size = text.table.Size();
    for (int i = 0; i < 8; ++i) {
        const TTextMime made(text.table, 0, size);
        const TTextMime unasked(text.table, 0, size - 1, TTextMime::TMaking::WhenAsked);
        EXPECT_FALSE(unasked.Making());
    }
    const TTextMime copy(text.table, 0, size);
    EXPECT_EQ(copy.text(), text.whole);
}

// A copy offers plain text and nothing else, as the toolkit's own copy of a text does, however
// big it is.
TEST(BigCopy, OffersPlainTextAsTheToolkitsCopyDoes)
{
    const TBigText text = BigText(2 << 20);
    QMimeData stock;
    stock.setText(QStringLiteral("text"));
    for (const std::int64_t to : {std::int64_t(4), text.table.Size()}) {
        const TTextMime copy(text.table, 0, to);
        // and under the name that says it is UTF-8, which a Wayland program asks for
        EXPECT_EQ(copy.formats(), stock.formats() << QStringLiteral("text/plain;charset=utf-8"));
        for (const char *type : {"text/plain", "text/html", "text/uri-list", "image/png"})
            EXPECT_EQ(copy.hasFormat(type), stock.hasFormat(type)) << type;
    }
}

// A copy whose decoding runs out of memory gives nothing and says so, and a copy of the same
// stretch made after that decodes it anew, whole. In a child process, whose address space is held
// short while the first copy is decoded: room for the decoding's thread, none for the copy's
// characters.
TEST(BigCopy, ACopyAfterADecodingThatRanOutOfMemoryDecodesAnew)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process where an allocation fails";
#endif
    const TBigText text = BigText(32 << 20);
    const std::int64_t size = text.table.Size();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TAddressSpaceLimit limit(16 << 20);
            auto failed = std::make_unique<TTextMime>(text.table, 0, size);
            const bool gaveNothing = failed->text().isEmpty();
            limit.Lift();
            // Asked for in the middle of the toolkit's work, the failure is told after it.
            const TErrorBoxReader errors;
            QCoreApplication::sendPostedEvents();
            const TTextMime again(text.table, 0, size);
            std::exit(gaveNothing && errors.Shown() == "Out of memory." &&
                              again.text() == text.whole
                          ? 0
                          : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
