#include "ScreenReaderOn.h"
#include "support/TextBoxes.h"

#include <QAccessible>
#include <QTextBoundaryFinder>

#include <set>
#include <tuple>

namespace {

// What a screen reader hears of a box: each change of text or selection as the event says it,
// and its shape: the toolkit's text edit tells how much text went, not which (it sends that many
// spaces), so the shape counts what went instead of spelling it.
struct THeard
{
    std::string said;
    std::string shape;
};

// A text change as it is said, and its shape: what went counted rather than spelt, as the text
// edit spells it otherwise. Events that say no text are left out.
std::optional<THeard> Said(const THeardEvent &event)
{
    const auto gone = [](const QString &text) { return std::to_string(text.size()) + " gone"; };
    const std::string at = std::to_string(event.Position);
    const std::string inserted = event.Inserted.toStdString();
    switch (event.Type) {
    case QAccessible::TextInserted:
        return THeard{"insert " + at + " " + inserted, "insert " + at + " " + inserted};
    case QAccessible::TextRemoved:
        return THeard{"remove " + at + " " + event.Removed.toStdString(),
                      "remove " + at + " " + gone(event.Removed)};
    case QAccessible::TextUpdated:
        return THeard{"update " + at + " " + event.Removed.toStdString() + ">" + inserted,
                      "update " + at + " " + gone(event.Removed) + ">" + inserted};
    case QAccessible::TextSelectionChanged: {
        const std::string range = "select " + std::to_string(event.SelectionStart) + ".." +
                                  std::to_string(event.SelectionEnd);
        return THeard{range, range};
    }
    default:
        return std::nullopt;
    }
}

// Where the last event of the type said the caret is, -1 if none.
int LastCaret(const std::vector<THeardEvent> &events, QAccessible::Event type)
{
    int caret = -1;
    for (const THeardEvent &event : events)
        if (event.Type == type)
            caret = event.Position;
    return caret;
}

std::string Joined(const std::vector<THeard> &events, std::string THeard::*part)
{
    std::string all;
    for (const THeard &event : events)
        all += event.*part + "; ";
    return all;
}

class ScreenReaderTest : public TextViewTest
{
protected:
    void SetUp() override
    {
        TextViewTest::SetUp();
        reader_.emplace();
    }
    void TearDown() override { reader_.reset(); }
    std::optional<TScreenReaderOn> reader_;

    static std::vector<THeard> Heard(QWidget *box, const std::function<void(QWidget *)> &script)
    {
        std::vector<THeard> said;
        for (const THeardEvent &event : TScreenReaderOn::Heard(box, [&] { script(box); }))
            if (std::optional<THeard> heard = Said(event))
                said.push_back(*heard);
        return said;
    }
};

// The reader hears of typing, deleting, selecting and replacing as from the toolkit's text edit,
// and is told what went; it reads back the selection.
TEST_F(ScreenReaderTest, HearsEditsAndSelectionsAsFromTheTextEdit)
{
    std::vector<std::vector<THeard>> said;
    std::vector<std::pair<int, int>> selections;
    Run([&](QWidget *box) {
        said.push_back(Heard(box, [](QWidget *b) {
            QTest::keyClicks(b, "hello world");
            QTest::keyClick(b, Qt::Key_Backspace);
            QTest::keyClick(b, Qt::Key_Home);
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(b, Qt::Key_Right, Qt::ShiftModifier);
        }));
        QAccessibleTextInterface *text =
            QAccessible::queryAccessibleInterface(box)->textInterface();
        ASSERT_NE(text, nullptr);
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        selections.emplace_back(start, end);
        said.push_back(Heard(box, [](QWidget *b) {
            QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(b, "X");
        }));
    });
    ASSERT_EQ(said.size(), 4u);
    EXPECT_EQ(selections[1], std::make_pair(0, 3));
    EXPECT_EQ(selections[1], selections[0]);
    EXPECT_EQ(Joined(said[2], &THeard::shape), Joined(said[0], &THeard::shape));
    EXPECT_EQ(Joined(said[3], &THeard::shape), Joined(said[1], &THeard::shape));
    EXPECT_EQ(Joined(said[2], &THeard::said),
              "insert 0 h; insert 1 e; insert 2 l; insert 3 l; insert 4 o; insert 5  ; "
              "insert 6 w; insert 7 o; insert 8 r; insert 9 l; insert 10 d; remove 10 d; "
              "select 0..1; select 0..2; select 0..3; ");
    EXPECT_EQ(Joined(said[3], &THeard::said), "select 0..10; update 0 hello worl>X; select 1..1; ");
}

// A reader reads the whole of a long text, start to end, in offsets of the whole text.
// After edits near the start of a long text whose far offsets were asked for, the reader's
// counts and far offsets are those of the edited text: edits in characters of two and three
// bytes, and at a line break.
TEST_F(ScreenReaderTest, CountsAndFarOffsetsAfterAnEdit)
{
    QString text;
    for (int i = 0; text.size() < 60'000; ++i)
        text += QStringLiteral("第%1行 line %1\n").arg(i);
    view_->SetPlainText(text);
    QAccessibleTextInterface *reader =
        QAccessible::queryAccessibleInterface(view_.get())->textInterface();
    const auto farText = [&] {
        const int count = reader->characterCount();
        return reader->text(count - 20, count - 10);
    };
    ASSERT_EQ(farText(), text.mid(text.size() - 20, 10));
    for (const auto &[at, removed, inserted] :
         {std::tuple<int, int, QString>{3, 0, QStringLiteral("中文")},
          {2, 2, QString()},
          {0, 0, QStringLiteral("é\n")},
          {5, 1, QStringLiteral("x")}}) {
        SCOPED_TRACE(at);
        const std::int64_t from = AdvanceCharacters(view_->Text(), 0, at);
        const std::int64_t to = AdvanceCharacters(view_->Text(), from, removed);
        view_->SetSelection(from, to);
        view_->InsertText(inserted);
        text.replace(at, removed, inserted);
        EXPECT_EQ(reader->characterCount(), text.size());
        EXPECT_EQ(farText(), text.mid(text.size() - 20, 10));
        EXPECT_EQ(reader->cursorPosition(), at + inserted.size());
    }
    // Another text forgets the offsets of the one before.
    text.clear();
    for (int i = 0; text.size() < 50'000; ++i)
        text += QStringLiteral("%1 是 another\n").arg(i);
    view_->SetPlainText(text);
    EXPECT_EQ(reader->characterCount(), text.size());
    EXPECT_EQ(farText(), text.mid(text.size() - 20, 10));
}

TEST_F(ScreenReaderTest, ReadsAllOfALongText)
{
    QString text;
    for (int i = 0; text.size() < 1'000'000; ++i)
        text += QStringLiteral("第%1行 line %1. Of the text\n").arg(i);
    text += QStringLiteral("the end");
    view_->SetPlainText(text);
    QAccessibleTextInterface *reader =
        QAccessible::queryAccessibleInterface(view_.get())->textInterface();
    ASSERT_EQ(reader->characterCount(), text.size());
    EXPECT_EQ(reader->text(int(text.size()) - 7, int(text.size())), QStringLiteral("the end"));
    QString read;
    for (int offset = 0; offset < reader->characterCount();) {
        int start = -1;
        int end = -1;
        const QString paragraph =
            reader->textAtOffset(offset, QAccessible::ParagraphBoundary, &start, &end);
        read += paragraph;
        ASSERT_EQ(start, offset);
        ASSERT_GT(end, offset);
        ASSERT_TRUE(paragraph.endsWith(u'\n') || end == text.size()) << start; // whole
        offset = end;
    }
    EXPECT_EQ(read, text);
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(reader->cursorPosition(), text.size());
    int start = -1;
    int end = -1;
    EXPECT_EQ(
        reader->textAtOffset(reader->cursorPosition() - 1, QAccessible::LineBoundary, &start, &end),
        QStringLiteral("the end"));
}

// What a reader reads of a whole text asking for one stretch after another of a kind, each
// where the last ended, as a reader reading all of it does: where each started and ended.
struct TReadThrough
{
    std::vector<std::pair<int, int>> Stretches;
    QString Read;
};

TReadThrough ReadThrough(QWidget *box, QAccessible::TextBoundaryType type)
{
    QAccessibleTextInterface *reader = QAccessible::queryAccessibleInterface(box)->textInterface();
    TReadThrough through;
    const int count = reader->characterCount();
    for (int offset = 0; offset < count && through.Stretches.size() < 10'000;) {
        int start = -1;
        int end = -1;
        through.Read += reader->textAtOffset(offset, type, &start, &end);
        through.Stretches.emplace_back(start, end);
        if (start != offset || end <= offset)
            break; // not read on from where the last ended
        offset = end;
    }
    return through;
}

// Reading all of a text a sentence after another reads every sentence once, as from the
// toolkit's text edit: full stops of both scripts, other ends. At a line break the text edit
// tells the sentence before it again, without the break; the box tells the break with that
// sentence, as its lines do, and reads on.
TEST_F(ScreenReaderTest, ReadsSentenceAfterSentenceAsFromTheTextEdit)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Sentence %1 is here. 第%1句在這裡。Is it %1? Yes! ").arg(i);
    std::vector<std::vector<std::pair<int, int>>> read;
    for (QWidget *box : Boxes()) {
        SetText(box, text);
        const TReadThrough through = ReadThrough(box, QAccessible::SentenceBoundary);
        EXPECT_EQ(through.Read, text);
        read.push_back(through.Stretches);
    }
    EXPECT_EQ(read[1], read[0]);
    EXPECT_EQ(read[1].size(), 160u);

    const QString lines = QStringLiteral("One. Two\nthree.\n\nFour");
    for (QWidget *box : Boxes())
        SetText(box, lines);
    const TReadThrough stock = ReadThrough(old_.get(), QAccessible::SentenceBoundary);
    EXPECT_EQ(stock.Stretches, (std::vector<std::pair<int, int>>{{0, 5}, {5, 8}, {5, 8}}));
    const TReadThrough ours = ReadThrough(view_.get(), QAccessible::SentenceBoundary);
    EXPECT_EQ(ours.Stretches,
              (std::vector<std::pair<int, int>>{{0, 5}, {5, 9}, {9, 16}, {16, 17}, {17, 21}}));
    EXPECT_EQ(ours.Read, lines);
}

// Reading all of a long text with no end to a sentence, a word with no end, or a paragraph too
// long for one answer, reads each part once: each stretch starts where the last ended, on a
// word's edge where the text has one, and none is longer than a few thousand characters (a
// paragraph, than one answer). The text edit tells each whole: its stretches follow each other
// too.
TEST_F(ScreenReaderTest, ReadsALongStretchWithNoEndOncePieceAfterPiece)
{
    constexpr int longest = 1 << 20;
    QString words;
    for (int i = 0; words.size() < 20'000; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    QString ideographs;
    for (int i = 0; ideographs.size() < 12'000; ++i)
        ideographs += QChar(char16_t(0x4E00 + i % 500));
    QString wide; // characters of two UTF-16 units, one word
    for (int i = 0; wide.size() < 12'000; ++i)
        wide += QStringLiteral("\U00020000a");
    QString longWords; // each longer than half a thousand letters, shorter than a thousand
    while (longWords.size() < 12'000)
        longWords += QString(800, u'b') + u' ';
    QString paragraph;
    for (int i = 0; paragraph.size() < longest + longest / 4; ++i)
        paragraph += QStringLiteral("no end %1 ").arg(i);
    const struct
    {
        const char *name;
        QString text;
        QAccessible::TextBoundaryType type;
        int length; // of its pieces, about
        bool stock;
    } cases[] = {
        {"words, by sentence", words, QAccessible::SentenceBoundary, 4096, true},
        {"ideographs, by sentence", ideographs, QAccessible::SentenceBoundary, 4096, true},
        {"long words, by sentence", longWords, QAccessible::SentenceBoundary, 4096, true},
        {"one long word, by word", QString(10'000, u'a'), QAccessible::WordBoundary, 4096, true},
        {"one long word of wide characters, by sentence", wide, QAccessible::SentenceBoundary, 4096,
         true},
        // The text edit takes long to lay out a paragraph this long: the box alone.
        {"a long paragraph, by paragraph", paragraph + "\nend", QAccessible::ParagraphBoundary,
         longest / 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (QWidget *box : Boxes()) {
            const bool stock = box != view_.get();
            if (stock && !c.stock)
                continue;
            SetText(box, c.text);
            const TReadThrough through = ReadThrough(box, c.type);
            EXPECT_EQ(through.Read, c.text) << (stock ? "stock" : "box");
            int last = 0;
            for (const auto &[start, end] : through.Stretches) {
                EXPECT_EQ(start, last) << (stock ? "stock" : "box");
                last = end;
            }
            EXPECT_EQ(last, c.text.size());
            if (stock)
                continue;
            std::set<qsizetype> edges;
            QTextBoundaryFinder finder(QTextBoundaryFinder::Word, c.text);
            for (qsizetype edge = 0; edge >= 0; edge = finder.toNextBoundary())
                edges.insert(edge);
            const bool inWords = edges.size() > 2;
            // Each piece is about its length long, cut within a thousand characters past each
            // multiple of it (the last two may be shorter, where the text or paragraph ends).
            QAccessibleTextInterface *reader =
                QAccessible::queryAccessibleInterface(box)->textInterface();
            for (std::size_t i = 0; i < through.Stretches.size(); ++i) {
                const auto [start, end] = through.Stretches[i];
                EXPECT_LE(end - start, c.length + 1024);
                if (i + 2 < through.Stretches.size()) {
                    EXPECT_GE(end - start, c.length - 1024) << start;
                }
                EXPECT_TRUE(!inWords || edges.contains(start)) << start;
                EXPECT_FALSE(c.text[start].isLowSurrogate()) << start;
                // asked for anywhere inside, the same piece
                int from = -1;
                int to = -1;
                reader->textAtOffset(end - 1, c.type, &from, &to);
                EXPECT_EQ(std::pair(from, to), std::pair(start, end));
            }
            // A text with an edge at each character is cut at each multiple.
            if (c.text == ideographs) {
                EXPECT_EQ(through.Stretches.front(), std::pair(0, 4096));
            }
            // Short words are told whole, as by the text edit, where pieces are cut too.
            if (c.text == words) {
                for (int offset = 4090; offset < 4110; ++offset) {
                    std::vector<std::pair<int, int>> told;
                    for (QWidget *each : Boxes()) {
                        int from = -1;
                        int to = -1;
                        QAccessible::queryAccessibleInterface(each)->textInterface()->textAtOffset(
                            offset, QAccessible::WordBoundary, &from, &to);
                        told.emplace_back(from, to);
                    }
                    EXPECT_EQ(told[1], told[0]) << offset;
                }
            }
        }
    }
}

// A reader reads a text a character at a time as from the toolkit's text edit, at every offset
// from the text's start to its end; and the stretches before and after an offset, words, lines
// (each with the break that ends it) and paragraphs at the text's edges, across its line breaks
// and from inside a word; and a stretch asked for beyond the text's ends is the part inside.
TEST_F(ScreenReaderTest, ReadsStretchesAsFromTheTextEdit)
{
    const QString text = QStringLiteral("one two\n第二 line\nlast");
    using TQuery = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int *,
                                                         int *) const;
    const auto stretch = [](QAccessibleTextInterface *reader, TQuery query, int offset,
                            QAccessible::TextBoundaryType type) {
        int start = -1;
        int end = -1;
        const QString got = (reader->*query)(offset, type, &start, &end);
        return QStringLiteral("%1..%2 \"%3\"").arg(start).arg(end).arg(got);
    };
    std::vector<QStringList> read;
    for (QWidget *box : Boxes()) {
        SetText(box, text);
        QAccessibleTextInterface *reader =
            QAccessible::queryAccessibleInterface(box)->textInterface();
        QStringList stretches;
        for (int offset = 0; offset <= text.size(); ++offset)
            stretches << QStringLiteral("at %1: ").arg(offset) +
                             stretch(reader, &QAccessibleTextInterface::textAtOffset, offset,
                                     QAccessible::CharBoundary);
        // Its value is its whole text; its name is not.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
        stretches << accessible->text(QAccessible::Value) << accessible->text(QAccessible::Name);
        // A stretch asked for back to front, and what the box can do, as from the text edit.
        stretches << QStringLiteral("5..2 \"%1\"").arg(reader->text(5, 2));
        stretches << accessible->actionInterface()->actionNames().join(u',');
        read.push_back(stretches);
    }
    ASSERT_EQ(read[1].size(), read[0].size());
    for (qsizetype i = 0; i < read[0].size(); ++i)
        EXPECT_EQ(read[1][i], read[0][i]);

    constexpr auto before = &QAccessibleTextInterface::textBeforeOffset;
    constexpr auto at = &QAccessibleTextInterface::textAtOffset;
    constexpr auto after = &QAccessibleTextInterface::textAfterOffset;
    const struct
    {
        TQuery query;
        QAccessible::TextBoundaryType type;
        int offset;
        const char *expected;
    } cases[] = {
        {before, QAccessible::CharBoundary, 0, "0..0 \"\""},
        {before, QAccessible::CharBoundary, 1, "0..1 \"o\""},
        {after, QAccessible::CharBoundary, 19, "20..20 \"\""},
        {at, QAccessible::WordBoundary, 5, "4..7 \"two\""},
        // as the toolkit's text edit reads them (the word rule's own test compares them all)
        {before, QAccessible::WordBoundary, 5, "0..3 \"one\""},
        {after, QAccessible::WordBoundary, 17, "16..20 \"last\""},
        {at, QAccessible::LineBoundary, 20, "16..20 \"last\""},
        {before, QAccessible::LineBoundary, 9, "0..8 \"one two\n\""},
        {after, QAccessible::LineBoundary, 0, "8..16 \"第二 line\n\""},
        {after, QAccessible::LineBoundary, 17, "20..20 \"\""},
        {before, QAccessible::LineBoundary, 3, "0..0 \"\""},
        {at, QAccessible::ParagraphBoundary, 10, "8..16 \"第二 line\n\""},
        {at, QAccessible::ParagraphBoundary, 20, "16..20 \"last\""},
        {at, QAccessible::NoBoundary, 9, "0..20 \"one two\n第二 line\nlast\""},
    };
    QAccessibleTextInterface *reader =
        QAccessible::queryAccessibleInterface(view_.get())->textInterface();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.offset));
        EXPECT_EQ(stretch(reader, c.query, c.offset, c.type), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(reader->text(2, 1000), text.mid(2));
    EXPECT_EQ(reader->text(-5, 3), QStringLiteral("one"));
}

// What an edit takes away and puts in is told up to the longest answer a reader gets at once,
// and no further: an edit of exactly that many characters is told whole, one of one more without
// its text. A reader asking for more than that gets that much.
TEST_F(ScreenReaderTest, AnEditIsToldWholeUpToTheLongestAnswer)
{
    constexpr int longest = 1 << 20;
    // A long text told by its size.
    const auto brief = [](const std::vector<THeard> &events) {
        std::string all;
        for (const THeard &event : events)
            if (!event.shape.starts_with("select"))
                all += (event.shape.size() > 40 ? event.shape.substr(0, 12) + "... " +
                                                      std::to_string(event.shape.size())
                                                : event.shape) +
                       "; ";
        return all;
    };
    const struct
    {
        int removed;
        int inserted;
        std::string heard;
    } cases[] = {
        {longest, 0, "remove 3 1048576 gone; "},
        {longest + 1, 0, "update 3 0 gone>; "},
        {0, longest, "insert 3 xxx... 1048585; "},
        {0, longest + 1, "insert 3 ; "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.removed) + " removed, " + std::to_string(c.inserted));
        const QString text = "abc" + QString(longest + 1, u'-') + "def";
        view_->SetPlainText(text);
        QAccessibleTextInterface *reader =
            QAccessible::queryAccessibleInterface(view_.get())->textInterface();
        EXPECT_EQ(reader->text(1, reader->characterCount()), text.mid(1, longest));
        view_->SetSelection(3, 3 + c.removed);
        const QString inserted(c.inserted, u'x');
        EXPECT_EQ(brief(Heard(view_.get(), [&](QWidget *) { view_->InsertText(inserted); })),
                  c.heard);
    }
    // A new text is told whole up to the same length.
    for (const auto &[size, heard] :
         {std::pair{longest, "insert 0 yyy... 1048585; "}, std::pair{longest + 1, "insert 0 ; "}}) {
        SCOPED_TRACE(size);
        view_->SetPlainText(QString());
        const QString text(size, u'y');
        EXPECT_EQ(brief(Heard(view_.get(), [&](QWidget *) { view_->SetPlainText(text); })), heard);
    }
}

// The caret and the selection read the same whichever way the selection was made, its caret at
// either end, as in the text edit: to the reader, in what a change of them tells, and to an input
// method, in characters of the whole text.
TEST_F(ScreenReaderTest, ReadsTheCaretAndTheSelectionEitherWayTheyWereMade)
{
    std::vector<std::vector<std::string>> read;
    Run([&](QWidget *box) {
        SetText(box, QStringLiteral("文字 hello"));
        QAccessibleTextInterface *reader =
            QAccessible::queryAccessibleInterface(box)->textInterface();
        std::vector<std::string> notes;
        // Everything heard so far, the caret's last place as it was told.
        std::vector<THeardEvent> heard;
        const auto hear = [&](const std::function<void()> &script) {
            for (const THeardEvent &event : TScreenReaderOn::Heard(box, script))
                heard.push_back(event);
        };
        const auto caret = [&] {
            return std::to_string(reader->cursorPosition()) + ", input method " +
                   std::to_string(box->inputMethodQuery(Qt::ImAbsolutePosition).toInt());
        };
        const auto selection = [&] {
            int start = -1;
            int end = -1;
            reader->selection(0, &start, &end);
            int secondStart = -1; // there is only one
            int secondEnd = -1;
            reader->selection(1, &secondStart, &secondEnd);
            notes.push_back(
                std::to_string(reader->selectionCount()) + " of " + std::to_string(start) + ".." +
                std::to_string(end) + " at " + caret() + ", heard " +
                std::to_string(LastCaret(heard, QAccessible::TextSelectionChanged)) + ", second " +
                std::to_string(secondStart) + ".." + std::to_string(secondEnd));
        };
        const QAccessible::State state = QAccessible::queryAccessibleInterface(box)->state();
        notes.push_back(std::string(state.editable ? "editable" : "") +
                        (state.multiLine ? " multi-line" : "") +
                        (state.selectableText ? " selectable" : ""));
        hear([&] { Keys(box, {{Qt::Key_End, none}}); });
        notes.push_back("caret " + caret() + ", heard " +
                        std::to_string(LastCaret(heard, QAccessible::TextCaretMoved)) + ", " +
                        std::to_string(reader->selectionCount()) + " selected");
        hear([&] { Keys(box, {{Qt::Key_Left, shift}, {Qt::Key_Left, ctrlShift}}); });
        selection();
        hear([&] { reader->removeSelection(0); });
        notes.push_back("removed: caret " + caret() + ", " +
                        std::to_string(reader->selectionCount()) + " selected");
        selection();
        hear([&] {
            Keys(box, {{Qt::Key_Home, none}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}});
        });
        selection();
        read.push_back(notes);
    });
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1], read[0]);
    EXPECT_EQ(read[1],
              (std::vector<std::string>{"editable multi-line selectable",
                                        "caret 8, input method 8, heard 8, 0 selected",
                                        "1 of 3..8 at 3, input method 3, heard 3, second 0..0",
                                        "removed: caret 3, input method 3, 0 selected",
                                        "0 of 0..0 at 3, input method 3, heard 3, second 0..0",
                                        "1 of 0..2 at 2, input method 2, heard 2, second 0..0"}));
}

// Each character's rectangle is where the box shows it on the screen, as in the text edit, and
// the offset at a point inside it is that character's.
TEST_F(ScreenReaderTest, FindsEachCharacterWhereItIsShown)
{
    const QString text = QStringLiteral("one 二\nthree");
    std::vector<int> offsets;
    for (QWidget *box : Boxes()) {
        SetText(box, text);
        QAccessibleTextInterface *reader =
            QAccessible::queryAccessibleInterface(box)->textInterface();
        const QRect shown(box->mapToGlobal(QPoint(0, 0)), box->size());
        offsets.clear();
        for (int offset = 0; offset < text.size(); ++offset) {
            if (text[offset] == u'\n')
                continue;
            const QRect rect = reader->characterRect(offset);
            EXPECT_TRUE(shown.contains(rect)) << offset;
            offsets.push_back(reader->offsetAtPoint(QPoint(rect.left() + 1, rect.center().y())));
        }
    }
    EXPECT_EQ(offsets, (std::vector<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10}));
}

// An input method sees a stretch of a long paragraph round the caret; a selection reaching beyond
// that stretch has its far end at the stretch's edge, never past it.
TEST_F(ScreenReaderTest, AnInputMethodSeesAFarSelectionEndAtItsStretchsEdge)
{
    QString longWords; // each longer than half a thousand letters, shorter than a thousand
    while (longWords.size() < 12'000)
        longWords += QString(800, u'b') + u' ';
    QString paragraph;
    for (int i = 0; paragraph.size() < 30'000; ++i)
        paragraph += QStringLiteral("word%1 ").arg(i);
    view_->SetPlainText(paragraph);
    QWidget *box = view_.get(); // as the input method asks
    for (const auto &[anchor, caret] : {std::pair{0, 20'000}, std::pair{29'000, 10'000}}) {
        SCOPED_TRACE(anchor);
        view_->SetSelection(anchor, caret);
        const QString surrounding = box->inputMethodQuery(Qt::ImSurroundingText).toString();
        const int at = box->inputMethodQuery(Qt::ImCursorPosition).toInt();
        EXPECT_EQ(box->inputMethodQuery(Qt::ImAnchorPosition).toInt(),
                  anchor < caret ? 0 : surrounding.size());
        EXPECT_EQ(surrounding.mid(at, 10), paragraph.mid(caret, 10));
    }
}

} // namespace
