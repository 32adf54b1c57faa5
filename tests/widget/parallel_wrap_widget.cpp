#include "WholeLayout.h"
#include "support/TextBoxes.h"
#include "textbox/LineLayout.h"
#include "textbox/ParallelWrap.h"

#include <QFontMetricsF>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <random>
#include <set>

namespace {

// Where QTextLayout starts the lines of [From, To) of Text laid out whole, as byte offsets.
std::set<std::int64_t> WholeLineStarts(const TPieceTable &Text, std::int64_t From, std::int64_t To,
                                       const QFont &Font, qreal Width)
{
    const TDecoded decoded = DecodeRange(Text, From, To);
    const std::unique_ptr<QTextLayout> layout = LaidOutWhole(decoded.Text, Font, Width);
    std::set<std::int64_t> starts;
    for (int i = 0; i < layout->lineCount(); ++i)
        starts.insert(From + decoded.Offsets[std::size_t(layout->lineAt(i).textStart())]);
    return starts;
}

std::string Repeat(const std::string &Unit, std::size_t Bytes)
{
    std::string text;
    while (text.size() < Bytes)
        text += Unit;
    text.resize(Bytes);
    return text;
}

// Words drawn at random from Words, each followed by a space, to make a text of Bytes: unlike a
// unit repeated, whose lines can repeat with a phase of their own, such text has lines that
// meet soon after any start.
std::string RandomWords(const std::vector<std::string> &Words, std::size_t Bytes)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, Words.size() - 1);
    std::string text;
    while (text.size() < Bytes)
        text += Words[pick(random)] + ' ';
    return text;
}

// Whether the lines a part's thread finds from its guessed start meet the true ones.
enum class Meeting
{
    Always,
    Never,
    Maybe // a unit repeated can keep a phase of its own for ever
};

struct WrapCase
{
    const char *name;
    std::string bytes;
    TTextEncoding encoding = TTextEncoding::Utf8;
    Meeting meets = Meeting::Always;
};

void PrintTo(const WrapCase &c, std::ostream *out)
{
    *out << c.name;
}

// Big5 for 中文字，一行 and an ASCII word, so that lead bytes stand at every offset.
const std::string big5Unit = "\xA4\xA4\xA4\xE5\xA6\x72\xA1\x41\xA4\x40\xA6\xE6 word ";

class ParallelWrapTest : public testing::TestWithParam<WrapCase>
{
protected:
    QFont font_ = ToQFont(TFont());
    qreal width_ = 177;
    static constexpr std::int64_t spacing_ = 1024;
};

// Wrapped in parts on several threads, a paragraph has exactly the checkpoints one thread finds
// for it: true line starts (as QTextLayout breaks the paragraph whole), the first at or after
// each multiple of the spacing. Where a part's guessed lines never meet the true ones (a run of
// one letter, cut anywhere), the join wraps the part itself.
TEST_P(ParallelWrapTest, FindsWhatOneThreadFinds)
{
    const WrapCase &c = GetParam();
    const TPieceTable text(c.bytes, c.encoding);
    const std::int64_t end = text.Size();
    const TWrapPoint from{0, QChar::Script_Common};
    const auto one = TParallelWrap::Run(text, font_, width_, from, end, end, spacing_, {});
    TParallelWrap::TTuning tuning;
    tuning.Threads = 5;
    tuning.MinimumPart = 8 * 1024;
    tuning.EarlyReach = 1024;
    const auto many = TParallelWrap::Run(text, font_, width_, from, end, end, spacing_, tuning);
    ASSERT_TRUE(one && many);
    EXPECT_EQ(many->Parts, std::min<std::int64_t>(5, end / tuning.MinimumPart));
    if (c.meets == Meeting::Always) {
        EXPECT_EQ(many->Met, many->Parts - 1);
    } else if (c.meets == Meeting::Never) {
        EXPECT_EQ(many->Met, 0);
    }
    EXPECT_TRUE(one->Complete);
    EXPECT_TRUE(many->Complete);
    ASSERT_EQ(many->Checkpoints.size(), one->Checkpoints.size());
    for (std::size_t i = 0; i < one->Checkpoints.size(); ++i) {
        ASSERT_EQ(many->Checkpoints[i].At, one->Checkpoints[i].At) << "checkpoint " << i;
        ASSERT_EQ(many->Checkpoints[i].Script, one->Checkpoints[i].Script) << "checkpoint " << i;
    }

    const std::set<std::int64_t> starts = WholeLineStarts(text, 0, end, font_, width_);
    std::int64_t grid = spacing_;
    for (const TWrapPoint &point : one->Checkpoints) {
        ASSERT_TRUE(starts.contains(point.At)) << point.At << " starts no line";
        // The first line start at or after the multiple, none skipped.
        ASSERT_EQ(point.At, *starts.lower_bound(grid)) << "for " << grid;
        grid = (point.At / spacing_ + 1) * spacing_;
    }
    EXPECT_GT(*starts.rbegin(), one->Checkpoints.back().At - 1);
    EXPECT_LE(*starts.rbegin() - one->Checkpoints.back().At, 2 * spacing_);

    // Wrapped to the middle only: the same checkpoints up to the first line start there.
    const std::int64_t middle = end / 2;
    const auto half = TParallelWrap::Run(text, font_, width_, from, middle, end, spacing_, tuning);
    ASSERT_TRUE(half);
    EXPECT_FALSE(half->Complete);
    ASSERT_FALSE(half->Checkpoints.empty());
    EXPECT_EQ(half->Checkpoints.back().At, *starts.lower_bound(middle));
    for (std::size_t i = 0; i + 1 < half->Checkpoints.size(); ++i)
        ASSERT_EQ(half->Checkpoints[i], one->Checkpoints[i]) << "checkpoint " << i;
}

// Read a window at a time, of any length, the lines of a paragraph are those QTextLayout finds
// in its characters, a CR or an LF alone being none, wherever it falls in a window, in either
// encoding.
TEST(LineWalkTest, FindsTheLinesOfTheCharactersWhateverTheWindow)
{
    const QFont font = ToQFont(TFont());
    TPieceTable typed(Repeat("ab cd efg hi jk lmnop ", 3000), TTextEncoding::Utf8);
    // Typed in pieces of their own: runs of a few bytes, none of them ASCII.
    for (std::int64_t at = 100; at < typed.Size(); at += 997)
        typed.Insert(at, "中");
    // Chinese with its punctuation, full-width spaces and ASCII words, in code page 950 (中文字，
    // 「一行」　word 文字。) and in UTF-8.
    const std::string big5Chinese = "\xA4\xA4\xA4\xE5\xA6\x72\xA1\x41\xA1\x75\xA4\x40\xA6\xE6"
                                    "\xA1\x76\xA1\x40word \xA4\xE5\xA6\x72\xA1\x43";
    const TPieceTable texts[] = {
        TPieceTable(Repeat("ab\ncd efg\rhi jk lmnop\n ", 3000), TTextEncoding::Utf8), typed,
        TPieceTable(Repeat(big5Chinese, 20000), TTextEncoding::CodePage950),
        TPieceTable(Repeat("中文字，「一行」　word 文字。開啟檔案the文字、", 20000),
                    TTextEncoding::Utf8)};
    const TLineBreaker breaker(font, 177);
    for (const TPieceTable &text : texts) {
        const std::set<std::int64_t> starts = WholeLineStarts(text, 0, text.Size(), font, 177);
        for (std::int64_t window = 16; window <= 48; ++window) {
            std::set<std::int64_t> walked = {0};
            TLineWalk walk(text, breaker, TWrapPoint{0}, text.Size(), window);
            while (const std::optional<TWrapPoint> next = walk.Next())
                walked.insert(next->At);
            ASSERT_EQ(walked, starts) << "window " << window;
        }
    }
}

// A part's guessed start is a character's start wherever the bytes tell one.
TEST(CharacterStartNear, StepsToTheNextCharacterWhereTheBytesTell)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        TTextEncoding encoding;
        std::int64_t position;
        std::int64_t start;
    };
    const Case cases[] = {
        {"second byte of a pair",
         "ab\xA4\xA4\xA4\xE5"
         "cd",
         TTextEncoding::CodePage950, 3, 4},
        {"first byte of a pair",
         "ab\xA4\xA4\xA4\xE5"
         "cd",
         TTextEncoding::CodePage950, 4, 4},
        {"second byte below 0x80",
         "a\xA4\x40\xA4\x40"
         "b",
         TTextEncoding::CodePage950, 4, 5},
        {"after a second byte below 0x80", "\xA4\x40\xA4\xA4\xA4\xA4", TTextEncoding::CodePage950,
         5, 6},
        {"pairs from the run's start", "\xA4\xA4\xA4\xA4\xA4\xA4", TTextEncoding::CodePage950, 3,
         4},
        {"far from any byte below 0x40", "a" + Repeat("\xA4\x40", 10000) + "b",
         TTextEncoding::CodePage950, 1 + 2 * 3000 + 1, 1 + 2 * 3001},
        {"UTF-8 continuation", "a中b", TTextEncoding::Utf8, 2, 4},
        {"UTF-8 start", "a中b", TTextEncoding::Utf8, 1, 1},
    };
    for (const Case &c : cases) {
        const TPieceTable text(c.bytes, c.encoding);
        EXPECT_EQ(CharacterStartNear(text, c.position), c.start) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, ParallelWrapTest,
    testing::Values(
        WrapCase{"Words", RandomWords({"a", "to", "the", "quick,", "w0001", "longer", "brown-fox;",
                                       "supercalifragilistic", "(word)", "85年"},
                                      60000)},
        WrapCase{"Chinese",
                 RandomWords({"中文字的一行，", "「文字」", "沒有空白。", "中", "字", "85年7月"},
                             60000)},
        WrapCase{"CodePage950", Repeat(big5Unit, 60001), TTextEncoding::CodePage950,
                 Meeting::Maybe},
        WrapCase{"NoSpaces", Repeat("abcdefghijklmnopqrstuvwxyz", 60000), TTextEncoding::Utf8,
                 Meeting::Maybe},
        // Long runs of digits take the script of the word before them, Han or Latin: a part's
        // guessed start knows neither.
        WrapCase{"ScriptsAcrossDigits",
                 RandomWords({"中文", "word", Repeat("12 345 67 8 90 ", 2500)}, 60000),
                 TTextEncoding::Utf8, Meeting::Maybe},
        WrapCase{"OneLetter", std::string(60000, 'x'), TTextEncoding::Utf8, Meeting::Never},
        WrapCase{"Tabs", RandomWords({"a\tbc", "def\t", "word", "\tword"}, 30000)},
        // A CR or an LF alone is no character: ASCII around it is read as other bytes are.
        WrapCase{"LoneBreaks", RandomWords({"a", "line\nbreak", "car\rriage", "word"}, 30000)}),
    [](const testing::TestParamInfo<WrapCase> &param) { return std::string(param.param.name); });

// A text that repeats has lines that repeat with it: a part's guessed lines keep a phase of their
// own, so the joins take the true lines by the repetition, up to where it ends, and find exactly
// what one thread finds. The texts are long enough for the joins to do so.
TEST(ParallelRepetitionTest, TakesTheLinesOfARepeatedTextAsOneThreadFindsThem)
{
    const QFont font = ToQFont(TFont());
    const std::string sentence = "The quick brown fox, 1234 times; 中文字「一行」。 85年 ";
    const std::string broken = [] {
        std::string text = Repeat("abcdefg ", 1500000);
        // Where the repetition ends, in the middle of parts, and near a part's end.
        text.replace(500000, 11, "xyz 12 中文 ");
        text.replace(800000, 4, "wxyz");
        text.replace(1190000, 1, "1");
        return text;
    }();
    struct Case
    {
        const char *name;
        std::string bytes;
        TTextEncoding encoding = TTextEncoding::Utf8;
    };
    const Case cases[] = {
        {"a word repeated", Repeat("abcdefg ", 1500000)},
        {"a sentence of several lines' cycle", Repeat(sentence, 1500000)},
        {"code page 950", Repeat(big5Unit, 1500001), TTextEncoding::CodePage950},
        {"repetition broken", broken},
        {"code page 950 ideographs alone", Repeat("\xA4\xE5\xA6\x72\xB6\x7D\xB1\xD2", 1500000),
         TTextEncoding::CodePage950},
    };
    for (const Case &c : cases) {
        // At some width at least the guessed lines keep a phase of their own.
        int shifted = 0;
        // Lines of 29 ideographs: of equal length, but the text repeats only every 4 of them.
        const qreal ideographs = QFontMetricsF(font).horizontalAdvance(QChar(0x6587)) * 29.5;
        for (const qreal width : {401.5, 333.0, ideographs}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            const TPieceTable text(c.bytes, c.encoding);
            const std::int64_t end = text.Size();
            const TWrapPoint from{0, QChar::Script_Common};
            TParallelWrap::TTuning tuning;
            tuning.Threads = 5;
            tuning.MinimumPart = 64 * 1024;
            tuning.EarlyReach = 1024;
            for (const std::int64_t target : {end, end / 2}) {
                const auto one = TParallelWrap::Run(text, font, width, from, target, end, 1024, {});
                const auto many =
                    TParallelWrap::Run(text, font, width, from, target, end, 1024, tuning);
                ASSERT_TRUE(one && many);
                shifted += many->Shifted;
                // Each join met its part's lines or took them by the repetition.
                EXPECT_GE(many->Met + many->Shifted, many->Parts - 1);
                EXPECT_EQ(many->Complete, one->Complete);
                ASSERT_EQ(many->Checkpoints.size(), one->Checkpoints.size());
                for (std::size_t i = 0; i < many->Checkpoints.size(); ++i)
                    ASSERT_EQ(many->Checkpoints[i], one->Checkpoints[i]) << "checkpoint " << i;
            }
        }
        EXPECT_GT(shifted, 0) << c.name;
    }
}

// The wrapping thread says when it is done, once, with its result there to take.
TEST(ParallelWrapDoneTest, TellsOnceWhenItsResultIsThere)
{
    const TPieceTable text(RandomWords({"the", "quick", "brown", "fox"}, 512 * 1024),
                           TTextEncoding::Utf8);
    const std::int64_t end = text.Size();
    const QFont font = ToQFont(TFont());
    TParallelWrap::TTuning tuning;
    tuning.Threads = 4;
    tuning.MinimumPart = 64 * 1024;
    std::atomic<int> calls = 0;
    std::atomic<bool> finishedWhenCalled = false;
    std::unique_ptr<TParallelWrap> wrap;
    std::promise<void> made;
    const std::shared_future<void> madeShared = made.get_future().share();
    wrap = std::make_unique<TParallelWrap>(text, font, 177, TWrapPoint{0}, end, end, 1024, tuning,
                                           [&] {
                                               madeShared.wait();
                                               finishedWhenCalled = wrap->Finished();
                                               ++calls;
                                           });
    made.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 60000));
    EXPECT_TRUE(finishedWhenCalled);
    const auto result = wrap->Take();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->Complete);
    wrap.reset();
    EXPECT_EQ(calls, 1);
}

// The box wraps a long paragraph on its threads and shows the same lines as the toolkit's text
// edit, from the first to the last.
class ParallelViewTest : public TextViewTest
{
};

TEST_F(ParallelViewTest, ShowsTheLinesOfTheTextEdit)
{
    TLineLayout &layout = view_->Control().Layout();
    TParallelWrap::TTuning tuning;
    tuning.Threads = 4;
    tuning.MinimumPart = 16 * 1024;
    tuning.EarlyReach = 2048;
    layout.SetWrapThreads(tuning, 32 * 1024);
    QString paragraph;
    while (paragraph.size() < 100000)
        paragraph += QStringLiteral("w0001 w0002 中文，字 longerword supercalifragilistic ");
    for (QWidget *box : Boxes())
        SetText(box, QStringLiteral("first\n") + paragraph + QStringLiteral("\nlast"));
    const std::int64_t end = view_->Text().ParagraphEnd(7);
    const auto forever = std::chrono::steady_clock::now() + std::chrono::hours(1);
    // Half way first: the rest is still to wrap.
    EXPECT_EQ(layout.WrapTowards(end / 2, forever), 0);
    EXPECT_GT(layout.Unwrapped(end), end / 4);
    EXPECT_EQ(layout.WrapTowards(end, forever), 0);
    EXPECT_FALSE(layout.Wrapping());
    const QStringList lines = LinesOf(view_.get());
    const QStringList expected = LinesOf(old_.get());
    ASSERT_EQ(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

// An edit while the threads wrap drops what they find of the text before it: the lines are
// those of the text after it.
TEST_F(ParallelViewTest, AnEditMeanwhileDropsWhatTheThreadsFind)
{
    TLineLayout &layout = view_->Control().Layout();
    TParallelWrap::TTuning tuning;
    tuning.Threads = 4;
    tuning.MinimumPart = 16 * 1024;
    layout.SetWrapThreads(tuning, 32 * 1024);
    QString paragraph;
    while (paragraph.size() < 100000)
        paragraph += QStringLiteral("w0001 w0002 the quick, brown fox; ");
    for (QWidget *box : Boxes())
        SetText(box, paragraph);
    const auto now = std::chrono::steady_clock::now;
    layout.FollowUntil(0, now());
    ASSERT_TRUE(layout.Wrapping());
    // A letter typed at the start shifts every line after it by one.
    for (QWidget *box : Boxes()) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(box, QStringLiteral("W"));
    }
    EXPECT_FALSE(layout.Wrapping());
    while (layout.FollowUntil(0, now() + std::chrono::milliseconds(50)))
        QTest::qWait(1);
    const QStringList lines = LinesOf(view_.get());
    const QStringList expected = LinesOf(old_.get());
    ASSERT_EQ(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

} // namespace

// A new width far into a long paragraph keeps the old width's lines while the threads find the
// new ones, an edit meanwhile included; then the lines are those of the new width.
TEST_F(ParallelViewTest, ANewWidthKeepsTheOldLinesUntilTheNewAreFound)
{
    TLineLayout &layout = view_->Control().Layout();
    QString paragraph;
    while (paragraph.size() < 3 * TTextControl::LongWrapBytes)
        paragraph += QStringLiteral("w0001 w0002 the quick, brown fox; 中文，字 a b ");
    SetText(view_.get(), paragraph);
    const std::int64_t end = view_->Text().Size();
    const auto forever = std::chrono::steady_clock::now() + std::chrono::hours(1);
    ASSERT_EQ(layout.WrapTowards(end, forever), 0);
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    const qreal oldWidth = layout.Width();

    view_->resize(view_->width() - 40, view_->height());
    EXPECT_EQ(layout.Width(), oldWidth);
    EXPECT_TRUE(layout.Preparing());
    // Two letters at the start move every line start after them.
    QTest::keyClick(view_.get(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(view_.get(), QStringLiteral("xy"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !layout.Preparing(); }, 60000));
    EXPECT_EQ(layout.Width(), view_->Control().Area().width());
    EXPECT_LT(layout.Width(), oldWidth);

    TLineLayout fresh(view_->Control().Document());
    fresh.SetWrapThreads({}); // one thread, the plain way
    fresh.SetFormat(layout.Font(), layout.Width());
    const std::int64_t last = view_->Text().Size();
    EXPECT_EQ(layout.LineAt(last), fresh.LineAt(last));
    EXPECT_EQ(layout.LineAt(last - 5000), fresh.LineAt(last - 5000));

    // A new text meanwhile has no old lines to keep: the new width holds at once.
    view_->resize(view_->width() + 40, view_->height());
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    view_->resize(view_->width() - 20, view_->height());
    ASSERT_TRUE(layout.Preparing());
    SetText(view_.get(), QStringLiteral("short"));
    EXPECT_FALSE(layout.Preparing());
    EXPECT_EQ(layout.Width(), view_->Control().Area().width());
}
