#include "WholeLayout.h"
#include "textbox/LineLayout.h"
#include "widgets/Font.h"
#include "widgets/QtBridge.h"

#include <QTextLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace {

// The lines QTextLayout makes of a paragraph laid out whole, as byte ranges of UTF-8 text.
std::vector<std::pair<std::int64_t, std::int64_t>>
WholeLines(const QString &paragraph, const QFont &font, qreal width, std::int64_t base)
{
    const std::unique_ptr<QTextLayout> layout = LaidOutWhole(paragraph, font, width);
    std::vector<std::pair<std::int64_t, std::int64_t>> lines;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const auto bytes = [&](int index) { return base + paragraph.left(index).toUtf8().size(); };
        lines.emplace_back(bytes(line.textStart()), bytes(line.textStart() + line.textLength()));
    }
    return lines;
}

class LineLayoutTest : public testing::Test
{
protected:
    void Load(const std::string &bytes)
    {
        TPieceTable table;
        table.Insert(0, bytes);
        document_.SetText(table);
        layout_.Reset();
    }

    // Every line, walked down from the first.
    std::vector<TLine> Walk()
    {
        std::vector<TLine> lines;
        for (std::optional<TLine> line = layout_.LineAt(0); line; line = layout_.Next(*line))
            lines.push_back(*line);
        return lines;
    }

    // The lines, walked, are the whole paragraphs' lines; each position finds its line, and
    // walking up finds each line again.
    void ExpectLinesOfWholeParagraphs()
    {
        const std::vector<TLine> lines = Walk();
        std::vector<std::pair<std::int64_t, std::int64_t>> expected;
        const std::string bytes = document_.Text().Bytes(0, document_.Size());
        std::int64_t start = 0;
        for (;;) {
            const auto end =
                std::int64_t(std::min(bytes.find("\r\n", std::size_t(start)), bytes.size()));
            const QString paragraph = QString::fromUtf8(bytes.data() + start, end - start);
            for (const auto &line : WholeLines(paragraph, font_, width_, start))
                expected.push_back(line);
            if (end >= std::int64_t(bytes.size()))
                break;
            start = end + 2;
        }
        ASSERT_EQ(lines.size(), expected.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(lines[i].Start, expected[i].first) << "line " << i;
            ASSERT_EQ(lines[i].End, expected[i].second) << "line " << i;
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const TLine &line = lines[i];
            for (std::int64_t p = line.Start;
                 p < line.End || (p == line.End && line.EndsParagraph()); ++p) {
                ASSERT_EQ(layout_.LineAt(p), line) << "position " << p;
            }
            if (i > 0) {
                ASSERT_EQ(layout_.Previous(line), lines[i - 1]) << "line " << i;
            }
        }
        ASSERT_EQ(layout_.Previous(lines.front()), std::nullopt);
    }

    TTextDocument document_;
    TLineLayout layout_{document_};
    QFont font_ = ToQFont(TFont());
    qreal width_ = 177;

    void SetUp() override { layout_.SetFormat(font_, width_); }
};

std::string Repeat(const std::string &unit, std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += unit;
    return text;
}

// Words of many lengths in no order: lines wrapped anew from a different start meet the old
// ones again within a line or two, as they seldom do in a text that repeats.
std::string Words(std::size_t bytes, unsigned seed)
{
    static const char *const words[] = {"a",          "to",      "the",         "word",
                                        "lines",      "wrapped", "中文",        "，字",
                                        "paragraphs", "x",       "longerwords", "meet"};
    std::minstd_rand random(seed);
    std::string text;
    while (text.size() < bytes)
        text += std::string(words[random() % std::size(words)]) + " ";
    return text;
}

TEST_F(LineLayoutTest, FindsEachLineOfLongParagraphsAsLaidOutWhole)
{
    for (const std::string &unit : {std::string("w0001 w0002 "), std::string("abcdefghij"),
                                    std::string("中文字的一行，「文字」沒有空白。")}) {
        Load("first line\r\n" + Repeat(unit, 3 * TLineLayout::Spacing + 500) + "\r\n\r\nlast");
        ExpectLinesOfWholeParagraphs();
    }
}

// A paragraph is read a window of a few kilobytes at a time from a line start. Here a line of a
// thousand spaces after dense lines of Chinese runs past the first window's edge, and that edge
// falls in the characters after it, cutting one in two, or is a byte or two short of the
// paragraph's end.
TEST_F(LineLayoutTest, FindsLinesAcrossTheEdgesOfTheWindowsItReads)
{
    // In no order, so that lines wrapped from a wrong start do not fall where the right ones do.
    static const char *const characters[] = {"中", "文", "字", "的", "一", "行", "，", "「", "」"};
    std::minstd_rand random(3);
    std::string dense;
    while (dense.size() < 4000)
        dense += characters[random() % std::size(characters)];
    for (const std::size_t spaces : {1095u, 1096u, 1026u})
        for (std::size_t after = 4; after < 32; after += 3) {
            SCOPED_TRACE(std::to_string(spaces) + " " + std::to_string(after));
            Load(dense + "中" + std::string(spaces, ' ') + Repeat("字", 3 * after) + "\r\nlast");
            ExpectLinesOfWholeParagraphs();
        }
}

// After edits anywhere in a long paragraph the lines are those of the edited text laid out
// whole, with the lines after the edit found again where the new ones meet them.
TEST_F(LineLayoutTest, KeepsItsLinesRightThroughEdits)
{
    std::minstd_rand random(11);
    Load(Repeat("w0001 w0002 中文，字 longerword ", 4 * TLineLayout::Spacing));
    ExpectLinesOfWholeParagraphs();
    const std::string inserts[] = {"x", " ", "中", "\r\n", "abc def", "", "ab\r\ncd ef\r\ngh"};
    for (int edit = 0; edit < 12; ++edit) {
        const std::int64_t size = document_.Size();
        std::int64_t at = std::int64_t(random() % std::uint64_t(size));
        // At a character: back up over UTF-8 continuation bytes.
        while (at > 0 && (document_.Text().At(at) & 0xC0) == 0x80)
            --at;
        if (at > 0 && document_.Text().At(at) == '\n')
            --at;
        std::int64_t to = at + std::int64_t(random() % 4);
        to = std::min(to, size);
        while (to < size && (document_.Text().At(to) & 0xC0) == 0x80)
            ++to;
        if (to < size && document_.Text().At(to) == '\n')
            ++to;
        const TTextChange change =
            document_.Replace(at, to, inserts[random() % std::size(inserts)], TEditKind::Other, at);
        layout_.Edited(change);
        ExpectLinesOfWholeParagraphs();
    }
}

// Random edits, one or two in a row, at and near line breaks and every few kilobytes, into
// lines wrapped whole or only in part, breaks put in at either end: the lines are those of the
// edited text laid out whole. One edit into lines wrapped whole keeps the line starts it does
// not change but for the stretch before it, where a line start may move: what is left to wrap of
// each paragraph is no more than that and what it put in.
TEST_F(LineLayoutTest, KeepsItsLinesRightThroughEditsNearBreaks)
{
    std::minstd_rand random(23);
    const std::string text = "head\r\n" + Words(3 * TLineLayout::Spacing, 21) + "\r\n\r\nmid\r\n" +
                             Words(4 * TLineLayout::Spacing, 22) + "\r\nlast";
    const std::string inserts[] = {"", "x", "\r\n", "\r\nx", "x\r\n", "\r\n\r\n", "ab cd\r\nef"};
    const auto boundary = [&](std::int64_t at, int step) {
        const TPieceTable &bytes = document_.Text();
        while (
            at > 0 && at < bytes.Size() &&
            ((bytes.At(at) & 0xC0) == 0x80 || (bytes.At(at) == '\n' && bytes.At(at - 1) == '\r')))
            at += step;
        return at;
    };
    // Near a break, an end of the text or a multiple of the spacing between line starts kept.
    const auto somewhere = [&] {
        const std::string bytes = document_.Text().Bytes(0, document_.Size());
        std::vector<std::int64_t> near = {0, document_.Size()};
        for (std::size_t at = bytes.find('\r'); at != std::string::npos;
             at = bytes.find('\r', at + 1))
            near.push_back(std::int64_t(at));
        for (std::int64_t at = TLineLayout::Spacing; at < document_.Size();
             at += TLineLayout::Spacing)
            near.push_back(at);
        const std::int64_t around = near[random() % near.size()] + std::int64_t(random() % 7) - 3;
        return boundary(std::clamp<std::int64_t>(around, 0, document_.Size()), -1);
    };
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(round);
        Load(text);
        const bool whole = random() % 2 == 0;
        if (whole)
            Walk();
        else
            layout_.LineAt(somewhere());
        const int edits = random() % 3 == 0 ? 2 : 1;
        std::string inserted;
        for (int edit = 0; edit < edits; ++edit) {
            const std::int64_t from = somewhere();
            const std::int64_t to =
                boundary(std::min(document_.Size(), from + std::int64_t(random() % 5)), 1);
            inserted = inserts[random() % std::size(inserts)];
            layout_.Edited(document_.Replace(from, to, inserted, TEditKind::Other, from));
        }
        if (whole && edits == 1) {
            for (std::int64_t at = 0; at <= document_.Size();
                 at = document_.Text().ParagraphEnd(at) + 2)
                EXPECT_LE(layout_.Unwrapped(document_.Text().ParagraphEnd(at)),
                          std::int64_t(inserted.size()) + 2 * TLineLayout::Spacing + 100)
                    << "paragraph at " << at;
        }
        ExpectLinesOfWholeParagraphs();
    }
}

// Where a paragraph's lines start whose bytes begin at Start: the checkpoints the layout keeps
// are the first line starts Spacing bytes or more after the one before.
std::vector<std::int64_t> Checkpoints(const std::vector<TLine> &lines, std::int64_t start)
{
    std::vector<std::int64_t> checkpoints{start};
    for (const TLine &line : lines)
        if (line.ParagraphStart == start && line.Start >= checkpoints.back() + TLineLayout::Spacing)
            checkpoints.push_back(line.Start);
    return checkpoints;
}

// Edits at and next to paragraph ends and checkpoints keep the line starts they do not change:
// what is left to wrap of a long paragraph wrapped whole grows by no more than the edit put in,
// and the lines are those of the edited text laid out whole.
TEST_F(LineLayoutTest, EditsKeepTheLineStartsTheyDoNotChange)
{
    const std::string head = "head\r\n\r\n";
    const std::string paragraph =
        Repeat("w0001 w0002 中文，字 longerword ", 6 * TLineLayout::Spacing);
    const std::string text = head + paragraph + "\r\nlast";
    const auto start = std::int64_t(head.size());
    const auto end = start + std::int64_t(paragraph.size());
    Load(text);
    const std::vector<std::int64_t> checkpoints = Checkpoints(Walk(), start);
    ASSERT_GE(checkpoints.size(), 4u);
    const std::int64_t second = checkpoints[2];
    // The character after a position's, in the unedited text.
    const auto after = [&](std::int64_t at) {
        do
            ++at;
        while ((static_cast<unsigned char>(text[std::size_t(at)]) & 0xC0) == 0x80);
        return at;
    };
    struct TEdit
    {
        const char *Name;
        std::int64_t From;
        std::int64_t To;
        std::string Inserted;
    };
    const TEdit edits[] = {
        {"Backspace of the empty line before it", start - 2, start, ""},
        {"Delete at the end of the line before the empty one", 4, 6, ""},
        {"Enter at its start", start, start, "\r\n"},
        {"a letter at its start", start, start, "x"},
        {"its first character deleted", start, after(start), ""},
        {"a letter at a checkpoint", second, second, "x"},
        {"a letter just before a checkpoint", second - 1, second - 1, "x"},
        {"a letter just after a checkpoint", after(second), after(second), "x"},
        {"the character before a checkpoint deleted", second - 1, second, ""},
        {"the character at a checkpoint deleted", second, after(second), ""},
        {"a break at a checkpoint", second, second, "\r\n"},
        {"a break just after a checkpoint", after(second), after(second), "\r\n"},
        {"a line of its own at a checkpoint", second, second, "\r\nnew\r\n"},
        {"joining it with the last line", end, end + 2, ""},
        {"a letter at its end", end, end, "x"},
        {"a break at its end", end, end, "\r\n"},
        {"a letter at the start of the line after it", end + 2, end + 2, "x"},
        {"the line after it deleted", end + 2, end + 6, ""},
    };
    for (const TEdit &edit : edits) {
        SCOPED_TRACE(edit.Name);
        Load(text);
        layout_.FollowUntil(start, std::chrono::steady_clock::time_point::max());
        ASSERT_EQ(layout_.Unwrapped(end), 0);
        const TTextChange change =
            document_.Replace(edit.From, edit.To, edit.Inserted, TEditKind::Other, edit.From);
        layout_.Edited(change);
        // The position that stood at the paragraph's end.
        const std::int64_t endNow =
            end < edit.From ? end : (end < edit.To ? edit.From : end + change.Delta());
        EXPECT_LE(layout_.Unwrapped(endNow), std::int64_t(edit.Inserted.size()));
        ExpectLinesOfWholeParagraphs();
    }
}

// Every small edit near a checkpoint, the line starts the layout keeps: the lines after it are
// those of the edited text laid out whole, where an edit can move the line start before it (a
// word shortened now fits the line above) as well as those after.
TEST_F(LineLayoutTest, SmallEditsNearACheckpointGiveTheWholeLines)
{
    const std::string text =
        Repeat("w0001 ab longerwords w2 xyz ", 3 * TLineLayout::Spacing) + "\r\nlast";
    Load(text);
    const std::int64_t checkpoint = Checkpoints(Walk(), 0)[1];
    for (std::int64_t at = checkpoint - 24; at <= checkpoint + 24; ++at) {
        for (const auto &[removed, inserted] :
             {std::pair<std::int64_t, std::string>{1, ""}, {2, ""}, {0, "x"}, {0, " "}}) {
            SCOPED_TRACE(std::to_string(at - checkpoint) + " " + std::to_string(removed) + " '" +
                         inserted + "'");
            Load(text);
            layout_.FollowUntil(0, std::chrono::steady_clock::time_point::max());
            layout_.Edited(document_.Replace(at, at + removed, inserted, TEditKind::Other, at));
            const std::vector<TLine> lines = Walk();
            const std::string bytes = document_.Text().Bytes(0, document_.Size());
            const auto end = std::int64_t(bytes.find("\r\n"));
            const auto whole = WholeLines(QString::fromUtf8(bytes.data(), end), font_, width_, 0);
            ASSERT_GE(lines.size(), whole.size());
            for (std::size_t i = 0; i < whole.size(); ++i) {
                ASSERT_EQ(lines[i].Start, whole[i].first) << "line " << i;
                ASSERT_EQ(lines[i].End, whole[i].second) << "line " << i;
            }
        }
    }
}

// Of a paragraph wrapped only as far as a line asked for, what is left to wrap is the bytes
// from the last line start known to the position asked about, and nothing before it.
TEST_F(LineLayoutTest, TellsWhatIsLeftToWrapOfAParagraphPartlyWrapped)
{
    const std::string head = "head\r\n";
    const std::string paragraph =
        Repeat("w0001 w0002 中文，字 longerword ", 6 * TLineLayout::Spacing);
    Load(head + paragraph + "\r\nlast");
    const auto start = std::int64_t(head.size());
    const auto end = start + std::int64_t(paragraph.size());
    const std::int64_t asked = start + 3 * TLineLayout::Spacing;
    const TLine line = layout_.LineAt(asked);
    for (const std::int64_t at : {start, line.Start, asked, end + 2})
        EXPECT_EQ(layout_.Unwrapped(at), 0) << at - start;
    const std::int64_t left = layout_.Unwrapped(end);
    EXPECT_GT(left, 0);
    EXPECT_LE(left, end - asked);
    EXPECT_EQ(layout_.WrapTowards(end - 100, std::chrono::steady_clock::time_point::max()), 0);
    EXPECT_LE(layout_.Unwrapped(end), 100);

    // An edit in the lines known leaves the rest to wrap, and the last line, found at once, is
    // the one of the whole paragraph.
    Load(head + paragraph + "\r\nlast");
    layout_.LineAt(asked);
    layout_.Edited(document_.Replace(start + 10, start + 10, "x", TEditKind::Other, start + 10));
    EXPECT_GT(layout_.Unwrapped(end + 1), 0);
    const TLine last = layout_.LineAt(end + 1);
    ExpectLinesOfWholeParagraphs();
    EXPECT_EQ(last, layout_.LineAt(end + 1));
}

// A position between the CR and the LF of a break is the end of the paragraph before it.
TEST_F(LineLayoutTest, BetweenTheCrAndTheLfIsTheParagraphBeforeIt)
{
    Load("one\r\ntwo\r\nthree");
    EXPECT_EQ(layout_.LineAt(4), layout_.LineAt(3));
    EXPECT_EQ(layout_.LineAt(9), layout_.LineAt(8));
    EXPECT_EQ(layout_.Previous(layout_.LineAt(5)), layout_.LineAt(0));
}

// The letter that gives a paragraph its direction is looked for in its first 64 KB only: past
// that the paragraph runs left to right.
TEST_F(LineLayoutTest, LooksForTheDirectionInTheParagraphsFirst64Kilobytes)
{
    for (const auto &[digits, direction] : {std::pair(std::size_t(40 * 1024), Qt::RightToLeft),
                                            std::pair(std::size_t(100 * 1024), Qt::LeftToRight)}) {
        Load(Repeat("1 ", digits) + "שלום");
        EXPECT_EQ(layout_.Direction(layout_.LineAt(0)), direction) << digits;
    }
}

// Lines laid out for drawing are let go of once a few hundred others have been laid out since.
TEST_F(LineLayoutTest, LetsGoOfTheLinesLaidOutLongAgo)
{
    Load(Repeat("a few words on a line of their own\r\n", 400 * 40));
    const std::vector<TLine> lines = Walk();
    ASSERT_GT(lines.size(), 300u);
    const std::weak_ptr<const TLaidLine> first = layout_.Laid(lines[0]);
    for (std::size_t i = 1; i <= 300; ++i)
        layout_.Laid(lines[i]);
    EXPECT_TRUE(first.expired());
}

// Wrapping a long paragraph on four threads from 32 KB on, for the tests of what the layout does
// with what they find.
void WrapOnThreads(TLineLayout &layout)
{
    TParallelWrap::TTuning tuning;
    tuning.Threads = 4;
    tuning.MinimumPart = 16 * 1024;
    tuning.EarlyReach = 2048;
    layout.SetWrapThreads(tuning, 32 * 1024);
}

void WaitUntil(const std::atomic<bool> &done)
{
    while (!done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Lines found on the window's thread while the threads wrap stay, and the threads' lines come in
// after them; a paragraph wrapped whole meanwhile stays whole.
TEST_F(LineLayoutTest, TheThreadsLinesJoinThoseFoundMeanwhile)
{
    WrapOnThreads(layout_);
    std::atomic<bool> done = false;
    layout_.WrapDone = [&done] { done = true; };
    const auto now = std::chrono::steady_clock::now;
    for (const bool whole : {false, true}) {
        done = false;
        Load(Words(400 * 1024, whole ? 9 : 10));
        const std::int64_t end = document_.Size();
        layout_.WrapTowards(end / 2, now());
        ASSERT_TRUE(layout_.Wrapping());
        layout_.LineAt(whole ? end : end / 4);
        WaitUntil(done);
        EXPECT_EQ(layout_.WrapTowards(10, now()), 0);
        EXPECT_FALSE(layout_.Wrapping());
        if (whole) {
            EXPECT_EQ(layout_.Unwrapped(end), 0);
        }
        ExpectLinesOfWholeParagraphs();
    }
}

// A new text while the threads wrap the old takes none of the lines they find.
TEST_F(LineLayoutTest, ANewTextTakesNoneOfTheLinesTheThreadsFindOfTheOld)
{
    WrapOnThreads(layout_);
    const auto now = std::chrono::steady_clock::now;
    Load(Words(400 * 1024, 11));
    layout_.WrapTowards(document_.Size(), now());
    ASSERT_TRUE(layout_.Wrapping());
    Load(Words(300 * 1024, 12));
    while (layout_.WrapTowards(document_.Size(), now() + std::chrono::milliseconds(50)) > 0) {
    }
    ExpectLinesOfWholeParagraphs();
}

// A paragraph let go of, among thousands looked at since, while its threads wrap: what they find
// goes with it.
TEST_F(LineLayoutTest, AParagraphLetGoOfWhileItsThreadsWrap)
{
    WrapOnThreads(layout_);
    const auto now = std::chrono::steady_clock::now;
    std::string text = Words(400 * 1024, 13);
    const auto head = std::int64_t(text.size());
    for (int i = 0; i < 5000; ++i)
        text += "\r\nshort " + std::to_string(i);
    Load(text);
    layout_.WrapTowards(head, now());
    ASSERT_TRUE(layout_.Wrapping());
    for (std::int64_t at = head + 2; at < document_.Size();
         at = layout_.LineAt(at).ParagraphEnd + 2) {
    }
    while (layout_.Wrapping()) {
        layout_.FollowUntil(document_.Size(), now());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ExpectLinesOfWholeParagraphs();
}

// A paragraph runs right to left when its first letter with a direction of its own does, as
// the toolkit decides for a text.
TEST_F(LineLayoutTest, TakesEachParagraphsDirectionFromItsFirstStrongLetter)
{
    const QStringList paragraphs = {QStringLiteral("abc שלום"), QStringLiteral("שלום abc"),
                                    QStringLiteral("12 مرحبا"), QStringLiteral(" ."),
                                    QStringLiteral("(a) שלום"), QStringLiteral("1 a")};
    Load(paragraphs.join(QStringLiteral("\r\n")).toStdString());
    std::optional<TLine> line = layout_.LineAt(0);
    for (const QString &paragraph : paragraphs) {
        ASSERT_TRUE(line);
        EXPECT_EQ(layout_.Direction(*line),
                  paragraph.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight)
            << paragraph.toStdString();
        line = layout_.Next(*line);
    }
}

// The input method's text shows in the line its position shows and in no other: at a line's end
// that is not its paragraph's, that is the next line.
TEST_F(LineLayoutTest, ShowsTheInputMethodsTextInOneLine)
{
    Load(Repeat("w0001 w0002 ", 400));
    const std::vector<TLine> lines = Walk();
    ASSERT_GE(lines.size(), 3u);
    for (const std::int64_t at :
         {std::int64_t(0), lines[0].End, lines[1].End - 3, document_.Size()}) {
        layout_.SetPreedit(at, QStringLiteral("ka"), 0, {});
        for (const TLine &line : lines)
            EXPECT_EQ(layout_.Laid(line)->PreeditAt >= 0, line == layout_.LineAt(at))
                << "at " << at << ", line " << line.Start;
    }
}

// The input method's text wraps the rest of its paragraph anew, as the paragraph laid out whole
// with it wraps, until a line starts where one starts without it: the lines up to there are one,
// those after it stay. In letters all of one width they never meet: PreeditReach lines on, the
// lines are as they were.
TEST_F(LineLayoutTest, TheInputMethodsTextWrapsItsParagraphAnewUntilTheLinesMeet)
{
    // Words of many lengths, in letters alone so that a byte is a character.
    std::minstd_rand random(5);
    QString paragraph;
    while (paragraph.size() < 600)
        paragraph += QString(int(1 + random() % 9), QChar(u'a' + int(random() % 26))) + u' ';
    Load(paragraph.toStdString());
    const std::vector<TLine> lines = Walk();
    const QString preedit = QStringLiteral("ABCDEFGHIJ");
    const std::int64_t at = lines[1].Start + 2;
    layout_.SetPreedit(at, preedit, 0, {});
    const TLine merged = layout_.LineAt(at);
    EXPECT_EQ(merged.Start, lines[1].Start);
    EXPECT_LT(merged.End, merged.ParagraphEnd) << "the lines meet before the paragraph's end";
    // Its rows and the lines either side are the rows of the paragraph laid out whole with it.
    QTextLayout whole(paragraph, font_);
    whole.setPreeditArea(int(at), preedit);
    whole.setTextOption(LineOption(Qt::LeftToRight));
    whole.beginLayout();
    for (QTextLine line = whole.createLine(); line.isValid(); line = whole.createLine())
        line.setLineWidth(width_);
    whole.endLayout();
    std::vector<std::int64_t> expected;
    expected.reserve(std::size_t(whole.lineCount()));
    for (int i = 0; i < whole.lineCount(); ++i)
        expected.push_back(whole.lineAt(i).textStart());
    std::vector<std::int64_t> shown = {lines[0].Start};
    const auto laid = layout_.Laid(merged);
    for (int i = 0; i < laid->Layout.lineCount(); ++i)
        shown.push_back(merged.Start + laid->Layout.lineAt(i).textStart());
    for (const TLine &line : lines)
        if (line.Start >= merged.End) {
            EXPECT_EQ(layout_.LineAt(line.Start), line);
            shown.push_back(line.Start + preedit.size());
        }
    EXPECT_EQ(shown, expected);

    Load(Repeat("中文字", 60 * 200));
    const std::vector<TLine> han = Walk();
    ASSERT_GT(han.size(), std::size_t(TLineLayout::PreeditReach + 2));
    layout_.SetPreedit(han[1].Start + 3, QStringLiteral("ㄋㄧ"), 0, {});
    EXPECT_EQ(layout_.LineAt(han[1].Start),
              (TLine{han[1].Start, han[TLineLayout::PreeditReach + 1].End, han[1].ParagraphStart,
                     han[1].ParagraphEnd}));
    const TLine after = han[TLineLayout::PreeditReach + 2];
    EXPECT_EQ(layout_.LineAt(after.Start), after);
}

// An edit made before the lines after a long paste were found again: the lines are those of the
// text laid out whole, and once the lines are wrapped through the paste nothing is left to wrap.
TEST_F(LineLayoutTest, AnEditBeforeThePasteIsWrappedKeepsTheLinesAfterIt)
{
    const std::string head = "head\r\n";
    const std::string paragraph = Words(8 * TLineLayout::Spacing, 1);
    const std::string text = head + paragraph + "\r\nlast";
    const std::string paste = Words(5 * TLineLayout::Spacing, 2);
    const auto pasteSize = std::int64_t(paste.size());
    Load(text);
    const std::vector<TLine> lines = Walk();
    const std::vector<std::int64_t> checkpoints = Checkpoints(lines, std::int64_t(head.size()));
    ASSERT_GE(checkpoints.size(), 6u);
    // The paste goes in a line before a checkpoint, whose lines after it are found again only
    // once the lines through the paste meet them.
    const std::int64_t at = layout_.Previous(layout_.LineAt(checkpoints[3]))->Start;
    const std::int64_t end = std::int64_t(head.size() + paragraph.size()) + pasteSize;
    const auto after = [&](std::int64_t from) {
        do
            ++from;
        while ((static_cast<unsigned char>(text[std::size_t(from)]) & 0xC0) == 0x80);
        return from;
    };
    struct TEdit
    {
        const char *Name;
        std::int64_t From; // in the text with the paste
        std::int64_t To;
        std::string Inserted;
    };
    const TEdit edits[] = {
        {"a letter well before it", checkpoints[1], checkpoints[1], "x"},
        {"a letter just before it", at, at, "x"},
        {"a letter in it", at + 100, at + 100, "x"},
        {"a break well before it", checkpoints[1], checkpoints[1], "\r\n"},
        {"a letter after it", checkpoints[4] + pasteSize, checkpoints[4] + pasteSize, "x"},
        {"a character before it deleted", checkpoints[2], after(checkpoints[2]), ""},
    };
    for (const TEdit &edit : edits) {
        SCOPED_TRACE(edit.Name);
        Load(text);
        layout_.FollowUntil(at, std::chrono::steady_clock::time_point::max());
        layout_.Edited(document_.Replace(at, at, paste, TEditKind::Other, at));
        const TTextChange change =
            document_.Replace(edit.From, edit.To, edit.Inserted, TEditKind::Other, edit.From);
        layout_.Edited(change);
        const std::int64_t endNow = end + change.Delta();
        layout_.WrapTowards(at + pasteSize + change.Delta() + TLineLayout::Spacing,
                            std::chrono::steady_clock::time_point::max());
        EXPECT_EQ(layout_.Unwrapped(endNow), 0);
        ExpectLinesOfWholeParagraphs();
    }
}

} // namespace
