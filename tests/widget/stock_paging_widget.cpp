#include "support/TextBoxes.h"

#include <QWheelEvent>

#include <random>

namespace {

// The lines start at offsets 0, 8 and 19 and the text ends at 23, which helps in reading the
// carets of a failed case.
const QString ShortText = QStringLiteral("one two\nthree four\nfive");
// UpIntoTheParagraphAbove picks paragraphs 8 and 10 out of this text by number, counted from 0
// with the empty ones included: "The GNU General Public License is a free" and "The licenses for
// most software". A paragraph added or removed before them makes it pick others.
const QString LicenceStart = QStringLiteral(
    "GNU GENERAL PUBLIC LICENSE\nVersion 3, 29 June 2007\n\nCopyright (C) 2007 Free Software "
    "Foundation, Inc. <https://fsf.org/>\nEveryone is permitted to copy and distribute verbatim "
    "copies of this license document, but changing it is not allowed.\n\nPreamble\n\nThe GNU "
    "General Public License is a free, copyleft license for software and other kinds of "
    "works.\n\nThe licenses for most software and other practical works are designed to take "
    "away your freedom to share and change the works. By contrast, the GNU General Public "
    "License is intended to guarantee your freedom to share and change all versions of a "
    "program--to make sure it remains free software for all its users.");

using TKeys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;

struct PagingCase
{
    // Becomes the last part of the test's name, so it must be unique within its suite and hold
    // only letters, digits and underscores, as GoogleTest demands.
    const char *name;
    QString text;
    TKeys keys;
};

class PagingTest : public TextViewTest, public testing::WithParamInterface<PagingCase>
{
};

// From the start of the text, each key leaves the caret (and the selection, for Shift) and the
// top line where the toolkit's text edit of the same font and size leaves them.
TEST_P(PagingTest, StopsWhereTheTextEditStops)
{
    std::string walked[2];
    Run([&](QWidget *box) {
        // The comparison is false for the text edit and true for the view, so the text edit writes
        // slot 0 and the view slot 1.
        std::string &stops = walked[box == view_.get()];
        SetText(box, GetParam().text);
        // Both walks start at offset 0, wherever loading the text left the caret.
        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
        for (const auto &[key, modifiers] : GetParam().keys) {
            QTest::keyClick(box, key, modifiers);
            // Written after each key, not just at the end, so that boxes that part and meet again
            // still fail, and the first differing entry tells which key did it. A Right from the
            // start of ShortText gives "1()[", then the top line and "] ".
            stops += std::to_string(CaretOf(box)) + "(" + SelectionOf(box).toStdString() + ")[" +
                     TopLineOf(box).toStdString() + "] ";
        }
    });
    EXPECT_EQ(walked[1], walked[0]);
}

// Typed as the flags, not the single enumerator, so that the pairs made with it have exactly the
// element type of TKeys.
const Qt::KeyboardModifiers held = Qt::NoModifier;
const auto pageDown = std::pair(Qt::Key_PageDown, held);
const auto pageUp = std::pair(Qt::Key_PageUp, held);
const auto right = std::pair(Qt::Key_Right, held);
const auto home = std::pair(Qt::Key_Home, held);
// With Ctrl, End goes to the end of the text; the plain Home above goes only to the start of the
// line.
const auto textEnd = std::pair(Qt::Key_End, Qt::KeyboardModifiers(Qt::ControlModifier));
const auto down = std::pair(Qt::Key_Down, held);
const auto selectPageDown = std::pair(Qt::Key_PageDown, Qt::KeyboardModifiers(Qt::ShiftModifier));
const auto up = std::pair(Qt::Key_Up, held);
const auto selectUp = std::pair(Qt::Key_Up, Qt::KeyboardModifiers(Qt::ShiftModifier));
const auto selectLeft = std::pair(Qt::Key_Left, Qt::KeyboardModifiers(Qt::ShiftModifier));

INSTANTIATE_TEST_SUITE_P(
    Scripts, PagingTest,
    testing::Values(
        PagingCase{"LastPageKeepsViewAndColumn", ShortText, {right, right, pageDown}},
        PagingCase{"UpWhereNothingScrolls", ShortText, {textEnd, pageUp}},
        PagingCase{"DownDownUpShort", ShortText, {pageDown, pageDown, pageUp}},
        PagingCase{"EndHomeDownShort", ShortText, {textEnd, home, pageDown}},
        PagingCase{"SelectsAPage", ShortText, {right, selectPageDown}},
        PagingCase{"DownDownUpLong", LicenceStart, {pageDown, pageDown, pageUp}},
        PagingCase{"EndHomeDownLong", LicenceStart, {textEnd, home, pageDown}},
        PagingCase{"ColumnDownToTheEnd",
                   LicenceStart,
                   {right, right, pageDown, pageDown, pageDown, pageDown, pageDown, pageDown,
                    pageDown, pageUp, pageUp}},
        PagingCase{"EndUpUpDown", LicenceStart, {textEnd, pageUp, pageUp, pageDown}},
        PagingCase{"SelectUpFromTheFirstLine", ShortText, {right, selectUp}},
        PagingCase{"DownKeepsASelectionOnTheLastLine", ShortText, {textEnd, selectLeft, down}},
        PagingCase{"PageKeepsASelectionOnTheLastLine", ShortText, {textEnd, selectLeft, pageDown}},
        PagingCase{"PagesOnAfterAHomeThatDidNotMove",
                   LicenceStart,
                   {down, down, pageDown, pageUp, pageUp, home, pageDown}},
        // Up lands at the end of a line that wraps, which is the next line's start; Page Up,
        // going line by line as Up does, goes no further in a text that fits the box.
        PagingCase{
            "UpInAShortTextOfHanFromItsEnd",
            QStringLiteral("一h。白的\n會換換的 有會是白是換字行的所中，的中沒。會沒是空很長長是"),
            {textEnd, pageUp, pageUp, textEnd, up, up}},
        // The paragraph the top line is in starts less than a line short of a page above it.
        PagingCase{
            "UpIntoTheParagraphAbove",
            QStringLiteral("Preamble\n") + LicenceStart.section(u'\n', 8, 8) + u' ' +
                LicenceStart.section(u'\n', 10, 10),
            {down, down, down, down, down, down, down, down, down, down, down, down, pageUp}}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// A turn of the wheel over the box, away from the user for a positive Delta.
void Wheel(QWidget *box, int delta)
{
    // A QPlainTextEdit takes its mouse and wheel events on its viewport, while the view takes them
    // itself.
    auto *old = qobject_cast<QPlainTextEdit *>(box);
    QWidget *target = old ? old->viewport() : box;
    // The empty point is the pixel delta, so only the angle counts, as with an ordinary mouse
    // wheel.
    QWheelEvent wheel(QPointF(20, 20), target->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

void WheelDown(QWidget *box)
{
    // Angles come in eighths of a degree: 120 is the usual 15 degree notch, and a negative one
    // turns towards the user.
    Wheel(box, -120);
}

// To the text's end, then up line by line past the top of the view.
void LinesUp(QWidget *box)
{
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(box, Qt::Key_Up);
}

// A case that gives no text scrolls LicenceStart; ChineseLinesUp brings its own.
struct DrawingCase
{
    const char *name;
    std::function<void(QWidget *)> scroll;
    QString text = LicenceStart;
};

QString ChineseLines()
{
    // Twelve paragraphs without spaces, which can break between characters, then one that mixes
    // scripts and ends without a newline.
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("第%1行，中文字的一行文字沒有空白但是很長所以會換行\n").arg(i);
    return text + QStringLiteral("mixed 中文 and English words in a line that wraps");
}

class DrawingTest : public TextViewTest, public testing::WithParamInterface<DrawingCase>
{
};

// Scrolled into a wrapped paragraph, the box draws the lines where the text edit draws them,
// to the pixel.
TEST_P(DrawingTest, DrawsTheLinesWhereTheTextEditDraws)
{
    QImage shots[2];
    Run([&](QWidget *box) {
        SetText(box, GetParam().text);
        GetParam().scroll(box);
        // A blinking caret is on or off by the moment of the grab; without the focus it can't make
        // the pictures differ.
        box->clearFocus();
        shots[box == view_.get()] = box->grab().toImage();
    });
    // QImage compares the contents, not whether the data is shared. A failure says only that the
    // pictures differ, not where.
    EXPECT_TRUE(shots[1] == shots[0]);
}

// Keys move the caret and the text follows it, while the wheel scrolls and leaves the caret, so
// both ways of arriving at a scrolled view are drawn.
INSTANTIATE_TEST_SUITE_P(Scrolls, DrawingTest,
                         testing::Values(DrawingCase{"AtTheTop", [](QWidget *) {}},
                                         DrawingCase{"TextEnd",
                                                     [](QWidget *b) {
                                                         QTest::keyClick(b, Qt::Key_End,
                                                                         Qt::ControlModifier);
                                                     }},
                                         DrawingCase{"PageDownTwice",
                                                     [](QWidget *b) {
                                                         QTest::keyClick(b, Qt::Key_PageDown);
                                                         QTest::keyClick(b, Qt::Key_PageDown);
                                                     }},
                                         DrawingCase{"TextEndAndBackUp",
                                                     [](QWidget *b) {
                                                         QTest::keyClick(b, Qt::Key_End,
                                                                         Qt::ControlModifier);
                                                         QTest::keyClick(b, Qt::Key_PageUp);
                                                     }},
                                         DrawingCase{"Wheel",
                                                     [](QWidget *b) {
                                                         WheelDown(b);
                                                         WheelDown(b);
                                                     }},
                                         DrawingCase{"WheelPastTheEnd",
                                                     [](QWidget *b) {
                                                         // At Qt's default of three lines a notch this asks
                                                         // for 36 lines.
                                                         for (int i = 0; i < 12; ++i)
                                                             WheelDown(b);
                                                     }},
                                         DrawingCase{"LinesUpIntoAParagraph", LinesUp},
                                         DrawingCase{"ChineseLinesUp", LinesUp, ChineseLines()}),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

QString MixedParagraphs()
{
    QString text;
    for (int i = 0; i < 30; ++i)
        text += (i % 3 == 0   ? QStringLiteral("short %1\n")
                 : i % 3 == 1 ? QStringLiteral("%1\n")
                              : QStringLiteral("a longer line %1 that wraps over two or three "
                                               "rows of the box\n"))
                    .arg(i);
    return text;
}

// The parameter is the seed of the walk and also chooses its text.
class RandomWalkTest : public TextViewTest, public testing::WithParamInterface<int>
{
};

// Random runs of the page, line and end keys, with and without Shift, leave the caret, the
// selection and the top line where the text edit leaves them. (The text edit's wheel counts a
// paragraph it has not laid out yet as one line, so that its steps depend on what it painted
// before: the wheel is left out.)
TEST_P(RandomWalkTest, StopsWhereTheTextEditStops)
{
    // A step is known by its index here, from 0 for Page Down to 10 for Right. Adding, removing or
    // reordering entries gives the seeds other walks.
    const std::function<void(QWidget *)> steps[] = {
        [](QWidget *b) { QTest::keyClick(b, Qt::Key_PageDown); },
        [](QWidget *b) { QTest::keyClick(b, Qt::Key_PageUp); },
        [](QWidget *b) { QTest::keyClick(b, Qt::Key_PageDown, Qt::ShiftModifier); },
        [](QWidget *b) { QTest::keyClick(b, Qt::Key_PageUp, Qt::ShiftModifier); },
        [](QWidget *b) { QTest::keyClick(b, Qt::Key_Down); },
        [](QWidget *b) { QTest::keyClick(b, Qt::Key_Up); },
        [](QWidget *b) { QTest::keyClick(b, Qt::Key_Down, Qt::ShiftModifier); },
        [](QWidget *b) { QTest::keyClick(b, Qt::Key_Up, Qt::ShiftModifier); },
        [](QWidget *b) { QTest::keyClick(b, Qt::Key_End, Qt::ControlModifier); },
        [](QWidget *b) { QTest::keyClick(b, Qt::Key_End); },
        [](QWidget *b) { QTest::keyClick(b, Qt::Key_Right); },
    };
    // The second text is a single paragraph of 1800 characters, so its pages begin and end inside
    // one paragraph.
    const QString texts[] = {ChineseLines(), QStringLiteral("w0001 w0002 w0003 ").repeated(100),
                             MixedParagraphs()};
    // The standard fixes what this generator yields for a seed, and the plain remainder below
    // keeps it so, where a library distribution could differ between platforms. A failing seed
    // thus replays the same walk.
    std::mt19937 random{unsigned(GetParam())};
    // Drawn once, before either box runs, so that both take the same steps.
    std::vector<std::size_t> walk(16);
    for (std::size_t &step : walk)
        step = random() % std::size(steps);
    std::string stops[2];
    Run([&](QWidget *box) {
        // The 3 must match the number of texts: seed 7 takes texts[1], and each text gets 20 of
        // the 60 seeds.
        SetText(box, texts[GetParam() % 3]);
        // Each step is taken on what the box shows, painted.
        QApplication::processEvents();
        for (std::size_t step : walk) {
            steps[step](box);
            // Lets the box lay out and paint before it is read and before the next step.
            QApplication::processEvents();
            // Only the selection's length is kept, as a page of selected text at each step would
            // bury the difference. A Right from offset 0 gives "10:1+0[" and the top line.
            stops[box == view_.get()] += std::to_string(step) + ":" + std::to_string(CaretOf(box)) +
                                         "+" + std::to_string(SelectionOf(box).size()) + "[" +
                                         TopLineOf(box).toStdString() + "] ";
        }
    });
    EXPECT_EQ(stops[1], stops[0]);
}

// The end is left out, so the seeds are 0 to 59. With no name function the tests are numbered from
// 0, so a test's number is its seed.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomWalkTest, testing::Range(0, 60));

} // namespace
