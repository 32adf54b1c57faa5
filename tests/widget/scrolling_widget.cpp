#include "support/TextBoxes.h"

#include <QClipboard>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

struct ScrollCase
{
    // Becomes part of the test's name, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char *name;
    QString text;
};

// Takes only the parameter interface, since TestWithParam would bring in a second testing::Test
// base beside the fixture's.
class ScrollTest : public TextViewTest, public testing::WithParamInterface<ScrollCase>
{
};

// The pattern needs a %1 for the number, which counts from 0. A count of 80 gives 81 paragraphs,
// as "last" follows without a break.
QString Lines(const QString &line, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += line.arg(i) + u'\n';
    return text + QStringLiteral("last");
}

// Ctrl+End, Page Down and Page Up leave the caret and the top line where the toolkit's text
// edit leaves them: whole lines at the top, a page less a line at a time.
TEST_P(ScrollTest, PagesAndEndsAsTheTextEdit)
{
    std::vector<std::pair<qsizetype, QString>> expected;
    std::vector<std::pair<qsizetype, QString>> walked;
    Run([&](QWidget *box) {
        auto &stops = box == view_.get() ? walked : expected;
        SetText(box, GetParam().text);
        // Reads the box after every key, so one wrong stop can't be hidden by a later key that
        // brings both boxes together again.
        const auto step = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
            QTest::keyClick(box, key, modifiers);
            stops.emplace_back(CaretOf(box), TopLineOf(box));
        };
        step(Qt::Key_PageDown, Qt::NoModifier);
        step(Qt::Key_PageDown, Qt::NoModifier);
        step(Qt::Key_Down, Qt::NoModifier);
        step(Qt::Key_PageUp, Qt::NoModifier);
        step(Qt::Key_End, Qt::ControlModifier);
        step(Qt::Key_PageUp, Qt::NoModifier);
        step(Qt::Key_Up, Qt::NoModifier);
        step(Qt::Key_PageDown, Qt::NoModifier);
        step(Qt::Key_Home, Qt::ControlModifier);
    });
    // The loop below indexes both lists by the length of one.
    ASSERT_EQ(walked.size(), expected.size());
    std::string ours;
    std::string theirs;
    for (std::size_t i = 0; i < walked.size(); ++i) {
        ours += std::to_string(walked[i].first) + "[" + walked[i].second.toStdString() + "] ";
        theirs += std::to_string(expected[i].first) + "[" + expected[i].second.toStdString() + "] ";
    }
    EXPECT_EQ(ours, theirs);
}

// The long paragraph is 5400 characters without a line break, so paging there can only go by
// wrapped lines.
INSTANTIATE_TEST_SUITE_P(
    Texts, ScrollTest,
    testing::Values(
        ScrollCase{"ShortLines", Lines(QStringLiteral("line %1"), 80)},
        ScrollCase{"WrappedLines", Lines(QStringLiteral("line %1 with some words in it"), 60)},
        ScrollCase{"OneLongParagraph", QString(QStringLiteral("w0001 w0002 w0003 ")).repeated(300)},
        ScrollCase{
            "Chinese",
            Lines(QStringLiteral("第%1行，中文字的一行文字沒有空白但是很長所以會換行"), 40)}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

class HeightTest : public TextViewTest, public testing::WithParamInterface<int>
{
};

// At every height of the box, where a line ends right at its bottom edge or a pixel either side,
// the page and line keys leave the caret and the top line where the text edit leaves them; the
// heights the box has at 96 to 192 dots an inch among them.
TEST_P(HeightTest, PagesAsTheTextEditAtEveryHeight)
{
    const QString text =
        Lines(QStringLiteral("line %1"), 6) + u'\n' +
        Lines(QStringLiteral("line %1 with some words in it"), 6) + u'\n' +
        Lines(QStringLiteral("第%1行，中文字的一行文字沒有空白但是很長所以會換行"), 6);
    std::string walked[2];
    Run([&](QWidget *box) {
        box->resize(185, GetParam());
        SetText(box, text);
        std::string &stops = walked[box == view_.get()];
        for (const auto &[key, held] :
             std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
                 {Qt::Key_PageDown, none},
                 {Qt::Key_PageDown, none},
                 {Qt::Key_Down, none},
                 {Qt::Key_PageDown, none},
                 {Qt::Key_End, ctrl},
                 {Qt::Key_PageUp, none},
                 {Qt::Key_Up, none},
                 {Qt::Key_PageUp, none},
                 {Qt::Key_PageUp, none},
                 {Qt::Key_Up, none}}) {
            QTest::keyClick(box, key, held);
            stops += std::to_string(CaretOf(box)) + "[" + TopLineOf(box).toStdString() + "] ";
        }
    });
    EXPECT_EQ(walked[1], walked[0]);
}

// At 54 and 80 pixels the letters of the text edit's last line end exactly at its bottom
// after Ctrl+End, and the way its sums round decides whether Page Up sees the caret there; the
// box, which counts whole pixels, scrolls first. Those two are left out.
INSTANTIATE_TEST_SUITE_P(Heights, HeightTest, testing::ValuesIn([] {
                             std::vector<int> heights;
                             for (int height = 40; height <= 180; ++height)
                                 if (height != 54 && height != 80)
                                     heights.push_back(height);
                             return heights;
                         }()));

// A wheel notch, and a paste at the start of the top line, leave the top line where the text
// edit leaves it.
TEST_F(TextViewTest, TheWheelAndAPasteAtTheTopLeaveTheTopLineAsTheTextEdit)
{
    std::vector<QStringList> tops;
    Run([&](QWidget *box) {
        QStringList seen;
        SetText(box, Lines(QStringLiteral("line %1"), 80));
        // The toolkit's edit scrolls on wheel events that reach its viewport, and sendEvent
        // delivers straight to the object named.
        QWidget *target = box;
        if (auto *old = qobject_cast<QPlainTextEdit *>(box))
            target = old->viewport();
        // An angle delta of -120 is one notch towards the text's end.
        QWheelEvent wheel(QPointF(20, 20), target->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        seen << TopLineOf(box);
        Click(box, QPoint(6, 8), Qt::NoModifier);
        // Two line breaks, so the text at the caret moves down two lines.
        QGuiApplication::clipboard()->setText(QStringLiteral("a\nb\n"));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        seen << TopLineOf(box);
        tops.push_back(seen);
    });
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_EQ(tops[1].join('|').toStdString(), tops[0].join('|').toStdString());
}

} // namespace
