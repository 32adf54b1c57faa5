#include "support/FormFixture.h"

#include <QFontMetrics>
#include <QScrollArea>
#include <QScrollBar>

TEST_F(FormTest, ControlsStandWhereTheLayoutPutsThem)
{
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("Form1"));
    // Outer place and size, frame included.
    EXPECT_EQ(Window()->frameGeometry(), QRect(264, 162, 259, 165));
    EXPECT_EQ(Memo()->geometry(), QRect(16, 8, 185, 89));
    EXPECT_EQ(Button("Button1")->geometry(), QRect(24, 104, 75, 25));
    EXPECT_EQ(Button("Button2")->geometry(), QRect(120, 104, 75, 25));
    EXPECT_EQ(Button("Button1")->text(), QStringLiteral("開啟檔案(&O)"));
    EXPECT_EQ(Button("Button2")->text(), QStringLiteral("文字顏色(&C)"));
    // What a screen reader calls them is the toolkit's own, as for its stock widgets
    // (accessibility_widget.cpp).
    EXPECT_EQ(Button("Button1")->accessibleName(), QString());
    EXPECT_EQ(Button("Button2")->accessibleName(), QString());
    EXPECT_EQ(Memo()->accessibleName(), QString());
}

TEST_F(FormTest, StandInFontIsAsTallAsTheDesignedOne)
{
    // The controls were laid out for a "0" 13 pixels tall; with that, nothing is scaled.
    EXPECT_EQ(QFontMetrics(Window()->font()).height(), 13);
    // The pixel size is what the font was asked for, while height() is ascent plus descent, so 11
    // and 13 describe the same font.
    EXPECT_EQ(Window()->font().pixelSize(), 11);
    EXPECT_EQ(Memo()->font(), Window()->font());
}

TEST_F(FormTest, TextBoxSettings)
{
    // The search covers the whole subtree and finds hidden widgets too, so a scroll bar that is
    // merely not shown fails this as well.
    EXPECT_TRUE(Memo()->findChildren<QScrollBar *>().isEmpty());
    EXPECT_EQ(Memo()->frameShadow(), QFrame::Sunken);
    EXPECT_TRUE(Memo()->PlainText().isEmpty());
    EXPECT_EQ(Memo()->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(Memo()->palette().color(QPalette::Active, QPalette::Text),
              QApplication::palette().color(QPalette::Text));
    // Without the focus the selection is not drawn.
    EXPECT_EQ(Memo()->palette().brush(QPalette::Inactive, QPalette::Highlight).style(),
              Qt::NoBrush);
    // A line longer than the box wraps at its width, at a space where it has one.
    Memo()->SetPlainText(QStringLiteral("aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee"));
    const QStringList lines = Memo()->VisibleLines();
    ASSERT_GE(lines.size(), 2);
    const QFontMetricsF metrics(Memo()->font());
    for (const QString &line : lines) {
        // A space at the wrap may hang past the edge, so it is trimmed before measuring.
        EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), Memo()->contentsRect().width());
        // A break inside a word would leave pieces, such as 4 and 6 letters, instead of the full
        // ten.
        for (const QString &word : line.split(u' ', Qt::SkipEmptyParts))
            EXPECT_EQ(word.size(), 10) << line.toStdString();
    }
}

TEST_F(FormTest, FocusStartsInTheBoxAndTabCycles)
{
    EXPECT_EQ(QApplication::focusWidget(), Memo());
    // Where each Tab should land, starting from the box; the fourth entry shows that the cycle
    // repeats.
    const QWidget *order[] = {Button("Button1"), Button("Button2"), Memo(), Button("Button1")};
    for (const QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next);
    }
    // Shift with Tab reaches Qt widgets as Key_Backtab, and from Button1 it leads back to the box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Memo());
    EXPECT_TRUE(Memo()->PlainText().isEmpty()); // Tab moved the focus, typed nothing
}

struct KeyCase
{
    const char *focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int button1Clicks;
    int button2Clicks;
    // The box's whole text after the press, as UTF-8; empty means nothing was typed.
    const char *typed;
};

// FormTest already brings in testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class KeyTest : public FormTest, public testing::WithParamInterface<KeyCase>
{
};

TEST_P(KeyTest, PressesTheRightButtonOnce)
{
    const KeyCase &c = GetParam();
    int clicks1 = 0;
    int clicks2 = 0;
    Form1->Button1->OnClick = [&](TObject *) { ++clicks1; };
    Form1->Button2->OnClick = [&](TObject *) { ++clicks2; };
    // The name must match a child's object name: findChild returns null otherwise, and the pointer
    // is used at once.
    QWidget *focus = Window()->findChild<QWidget *>(c.focus);
    focus->setFocus();
    ASSERT_TRUE(focus->hasFocus());

    QTest::keyClick(focus, c.key, c.modifiers);

    EXPECT_EQ(clicks1, c.button1Clicks);
    EXPECT_EQ(clicks2, c.button2Clicks);
    EXPECT_EQ(Memo()->PlainText(), QString::fromUtf8(c.typed));
    EXPECT_TRUE(focus->hasFocus()); // no press moves the focus
}

const auto none = Qt::NoModifier;
const auto shift = Qt::ShiftModifier;
const auto ctrl = Qt::ControlModifier;
const auto alt = Qt::AltModifier;

// A bare O or C presses its button only while a button has the focus; in the box the same key
// types, and Alt is needed to press. Tests are named by row index, so a row put in the middle
// renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    testing::Values(
        KeyCase{"Button1", Qt::Key_Return, none, 1, 0, ""},
        KeyCase{"Button2", Qt::Key_Enter, Qt::KeypadModifier, 0, 1, ""},
        KeyCase{"Button1", Qt::Key_Return, shift, 0, 0, ""},
        KeyCase{"Button1", Qt::Key_Return, ctrl, 0, 0, ""},
        KeyCase{"Button1", Qt::Key_Space, none, 1, 0, ""},
        KeyCase{"Button1", Qt::Key_C, none, 0, 1, ""},
        KeyCase{"Button1", Qt::Key_C, shift, 0, 1, ""},
        KeyCase{"Button2", Qt::Key_O, none, 1, 0, ""},
        KeyCase{"Button2", Qt::Key_X, none, 0, 0, ""},
        KeyCase{"Button2", Qt::Key_O, ctrl, 0, 0, ""}, KeyCase{"Button2", Qt::Key_O, alt, 1, 0, ""},
        KeyCase{"Memo1", Qt::Key_O, alt, 1, 0, ""}, KeyCase{"Memo1", Qt::Key_C, alt, 0, 1, ""},
        KeyCase{"Memo1", Qt::Key_O, none, 0, 0, "o"}, KeyCase{"Memo1", Qt::Key_C, none, 0, 0, "c"},
        KeyCase{"Memo1", Qt::Key_Return, none, 0, 0, "\n"},
        // Alt with a key presses its button whatever Shift says, and never types.
        KeyCase{"Memo1", Qt::Key_O, alt | shift, 1, 0, ""},
        KeyCase{"Memo1", Qt::Key_C, alt | shift, 0, 1, ""},
        KeyCase{"Button1", Qt::Key_C, alt | shift, 0, 1, ""},
        KeyCase{"Memo1", Qt::Key_F, alt, 0, 0, ""}, KeyCase{"Memo1", Qt::Key_E, alt, 0, 0, ""},
        KeyCase{"Memo1", Qt::Key_X, alt, 0, 0, ""}, KeyCase{"Memo1", Qt::Key_1, alt, 0, 0, ""},
        KeyCase{"Memo1", Qt::Key_X, alt | shift, 0, 0, ""}),
    [](const testing::TestParamInfo<KeyCase> &testCase) { return std::to_string(testCase.index); });

TEST_F(FormTest, SmallWindowScrollsLargeWindowLeavesSpace)
{
    auto *area = static_cast<QScrollArea *>(Window());
    Window()->resize(120, 80);
    // Lets pending layout events run before the scroll bars are read.
    QTest::qWait(0);
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());
    // A scroll range is the content less the viewport, so the sum gives the content's size: a
    // viewport 110 wide would go with a maximum of 91.
    EXPECT_EQ(area->horizontalScrollBar()->maximum() + area->viewport()->width(), 201);
    EXPECT_EQ(area->verticalScrollBar()->maximum() + area->viewport()->height(), 129);
    // Tabbing to a control out of view scrolls it into view.
    QTest::keyClick(Memo(), Qt::Key_Tab);
    QTest::keyClick(Button("Button1"), Qt::Key_Tab);
    ASSERT_TRUE(Button("Button2")->hasFocus());
    EXPECT_GT(area->horizontalScrollBar()->value(), 0);
    // The place is relative to the scrolled content, so scrolling moves the content and not this
    // rectangle.
    EXPECT_EQ(Button("Button2")->geometry(), QRect(120, 104, 75, 25));

    Window()->resize(600, 400);
    QTest::qWait(0);
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_EQ(Memo()->geometry(), QRect(16, 8, 185, 89));
    EXPECT_EQ(Button("Button2")->geometry(), QRect(120, 104, 75, 25));
}
