#include "support/TextBoxes.h"

#include "textbox/TextInput.h"
#include "textbox/TextMime.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using TScript = std::function<void(QWidget *)>;

struct ScriptCase
{
    const char *name;
    TScript script;
};

class ScriptTest : public TextViewTest, public testing::WithParamInterface<ScriptCase>
{
};

// The same keys, clicks and loads on both boxes leave the same text, the same selection and the
// caret in the same place.
TEST_P(ScriptTest, LeavesTheTextTheOldEditorLeft)
{
    Run(GetParam().script);
    EXPECT_EQ(TextOf(view_.get()).toStdString(), TextOf(old_.get()).toStdString());
    EXPECT_EQ(SelectionOf(view_.get()).toStdString(), SelectionOf(old_.get()).toStdString());
    EXPECT_EQ(CaretOf(view_.get()), CaretOf(old_.get()));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTest,
    testing::Values(
        ScriptCase{"TypingHomeEndEnter",
                   [](QWidget *b) {
                       QTest::keyClicks(b, "hello world");
                       Keys(b, {{Qt::Key_Home, none}});
                       QTest::keyClicks(b, "X");
                       Keys(b, {{Qt::Key_End, none}, {Qt::Key_Return, none}});
                       QTest::keyClicks(b, "second");
                   }},
        ScriptCase{"WordsBackAndForth",
                   [](QWidget *b) {
                       QTest::keyClicks(b, "abc def, ghi jkl");
                       Keys(b, {{Qt::Key_Left, ctrl}, {Qt::Key_Left, ctrl}, {Qt::Key_Left, ctrl}});
                       Keys(b, {{Qt::Key_Right, ctrlShift}});
                       QTest::keyClicks(b, "Z");
                       Keys(b, {{Qt::Key_Backspace, ctrl}, {Qt::Key_Delete, ctrl}});
                   }},
        ScriptCase{"LinesUpAndDown",
                   [](QWidget *b) {
                       SetText(b, "one\ntwo two\nthree");
                       Keys(b, {{Qt::Key_Down, none},
                                {Qt::Key_End, none},
                                {Qt::Key_Down, none},
                                {Qt::Key_Backspace, none}});
                       QTest::keyClicks(b, "!");
                       Keys(b, {{Qt::Key_Up, none}, {Qt::Key_Up, shift}, {Qt::Key_Left, shift}});
                   }},
        ScriptCase{"SelectAllCutPasteTwice",
                   [](QWidget *b) {
                       SetText(b, "first\nsecond");
                       Keys(b, {{Qt::Key_A, ctrl},
                                {Qt::Key_X, ctrl},
                                {Qt::Key_V, ctrl},
                                {Qt::Key_V, ctrl},
                                {Qt::Key_Home, shift}});
                   }},
        ScriptCase{"ShiftDeleteAndShiftInsert",
                   [](QWidget *b) {
                       SetText(b, "keep cut");
                       Keys(b, {{Qt::Key_End, none},
                                {Qt::Key_Left, ctrlShift},
                                {Qt::Key_Delete, shift},
                                {Qt::Key_Home, none},
                                {Qt::Key_Insert, shift},
                                {Qt::Key_Insert, shift}});
                   }},
        ScriptCase{"UndoAfterDeleting",
                   [](QWidget *b) {
                       QTest::keyClicks(b, "abcd efgh");
                       Keys(b, {{Qt::Key_Backspace, none},
                                {Qt::Key_Backspace, none},
                                {Qt::Key_Left, ctrl},
                                {Qt::Key_Delete, none},
                                {Qt::Key_Z, ctrl},
                                {Qt::Key_Z, ctrl},
                                {Qt::Key_Z, ctrl}});
                   }},
        ScriptCase{"UndoAndRedo",
                   [](QWidget *b) {
                       QTest::keyClicks(b, "abc");
                       Keys(b, {{Qt::Key_Return, none}});
                       QTest::keyClicks(b, "def");
                       Keys(b, {{Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrl}, {Qt::Key_Y, ctrl}});
                   }},
        ScriptCase{"ChineseAndBreaksDeleted",
                   [](QWidget *b) {
                       SetText(b, QStringLiteral("文字文字\n\nabc"));
                       Keys(b, {{Qt::Key_Right, none}, {Qt::Key_Right, none}});
                       // As an input method commits it, after showing it as preedit.
                       QInputMethodEvent preedit(QStringLiteral("zh"), {});
                       QApplication::sendEvent(b, &preedit);
                       QInputMethodEvent commit;
                       commit.setCommitString(QStringLiteral("中"));
                       QApplication::sendEvent(b, &commit);
                       Keys(b, {{Qt::Key_End, none},
                                {Qt::Key_Delete, none},
                                {Qt::Key_Delete, none},
                                {Qt::Key_End, ctrlShift}});
                   }},
        // An input method's commit that replaces characters round the caret, as a correction
        // does: before it up to the caret, inside the word, after it, across it, and from where
        // a selection was.
        ScriptCase{"AnInputMethodReplacesCharactersRoundTheCaret",
                   [](QWidget *b) {
                       SetText(b, QStringLiteral("abc 文字 def ghi jkl"));
                       Keys(b, {{Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrl}});
                       const auto replace = [b](int start, int length) {
                           QInputMethodEvent event;
                           event.setCommitString(QStringLiteral("XY"), start, length);
                           QApplication::sendEvent(b, &event);
                       };
                       for (const auto [start, length] :
                            {std::pair{-3, 3}, std::pair{-4, 2}, std::pair{1, 2}, std::pair{-1, 3}})
                           replace(start, length);
                       Keys(b, {{Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrlShift}});
                       replace(1, 1);
                   }},
        // An input method's event that brings no text, as when it is asked to commit with
        // nothing composed, leaves the selection.
        ScriptCase{"AnInputMethodsEventOfNothingLeavesTheSelection",
                   [](QWidget *b) {
                       SetText(b, QStringLiteral("abc def"));
                       Keys(b, {{Qt::Key_Right, ctrlShift}});
                       QInputMethodEvent event;
                       QApplication::sendEvent(b, &event);
                   }},
        ScriptCase{"ClickDoubleClickAndShiftClick",
                   [](QWidget *b) {
                       SetText(b, "alpha beta gamma");
                       Click(b, QPoint(40, 12), none);
                       QTest::keyClicks(b, "|");
                       Click(b, QPoint(10, 12), none, true);
                       QTest::keyClicks(b, "W");
                       Click(b, QPoint(80, 12), shift);
                   }},
        ScriptCase{
            "RightToLeft",
            [](QWidget *b) {
                SetText(b, QStringLiteral("שלום עולם טוב מאוד"));
                Keys(b, {{Qt::Key_Home, none}, {Qt::Key_Right, none}, {Qt::Key_Right, none}});
                Keys(b,
                     {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, ctrlShift}});
            }},
        ScriptCase{
            "MixedDirections",
            [](QWidget *b) {
                SetText(b, QStringLiteral("abc שלום עולם def ghi"));
                Keys(b, {{Qt::Key_Home, none}});
                for (int i = 0; i < 6; ++i)
                    Keys(b, {{Qt::Key_Right, none}});
                Keys(b, {{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_End, shift}});
            }},
        ScriptCase{
            "ArabicAndLatinTyped",
            [](QWidget *b) {
                SetText(b, QStringLiteral("مرحبا world سلام عليكم"));
                Keys(b, {{Qt::Key_End, none}, {Qt::Key_Left, none}, {Qt::Key_Left, ctrl}});
                QTest::keyClicks(b, "x");
                Keys(b, {{Qt::Key_Left, shift}, {Qt::Key_Left, shift}, {Qt::Key_Home, shift}});
            }},
        // Undo of a deletion forwards puts the caret after the text it brings back.
        ScriptCase{"UndoADelete",
                   [](QWidget *b) {
                       SetText(b, "abc def ghi");
                       Keys(b, {{Qt::Key_Right, ctrl}, {Qt::Key_Delete, none}, {Qt::Key_Z, ctrl}});
                   }},
        ScriptCase{"UndoACtrlDelete",
                   [](QWidget *b) {
                       SetText(b, "abc def ghi");
                       Keys(b, {{Qt::Key_Right, ctrl}, {Qt::Key_Delete, ctrl}, {Qt::Key_Z, ctrl}});
                   }},
        ScriptCase{"UndoADeleteAtALinesEnd",
                   [](QWidget *b) {
                       SetText(b, "abc def\nghi");
                       Keys(b, {{Qt::Key_End, none}, {Qt::Key_Delete, none}, {Qt::Key_Z, ctrl}});
                   }},
        ScriptCase{"UndoABackspaceOverASelectionMadeLeftwards",
                   [](QWidget *b) {
                       SetText(b, "abc def ghi");
                       Keys(b, {{Qt::Key_Right, ctrl},
                                {Qt::Key_Right, ctrl},
                                {Qt::Key_Left, ctrlShift},
                                {Qt::Key_Backspace, none},
                                {Qt::Key_Z, ctrl}});
                   }},
        ScriptCase{"RedoADeleteAndATypingOverASelection",
                   [](QWidget *b) {
                       SetText(b, "abc def ghi");
                       Keys(b, {{Qt::Key_Right, ctrl}, {Qt::Key_Delete, none}});
                       Keys(b, {{Qt::Key_Right, ctrl}, {Qt::Key_Left, ctrlShift}});
                       QTest::keyClicks(b, "XY");
                       Keys(b, {{Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrl}, {Qt::Key_Y, ctrl}});
                   }},
        ScriptCase{"UndoLeavesNothingSelected",
                   [](QWidget *b) {
                       QTest::keyClicks(b, "abc def");
                       Keys(b, {{Qt::Key_Left, ctrlShift}});
                       QTest::keyClicks(b, "X");
                       Keys(b, {{Qt::Key_Z, ctrl}});
                   }},
        ScriptCase{"LongTextEndsAndEdges",
                   [](QWidget *b) {
                       QString text;
                       for (int i = 0; i < 60; ++i)
                           text += QStringLiteral("line %1 with some words in it\n").arg(i);
                       SetText(b, text);
                       Keys(b, {{Qt::Key_End, ctrl},
                                {Qt::Key_Up, none},
                                {Qt::Key_Down, none},
                                {Qt::Key_Down, none}});
                       QTest::keyClicks(b, "E");
                       Keys(b, {{Qt::Key_Home, ctrl}, {Qt::Key_Right, none}, {Qt::Key_Up, none}});
                       QTest::keyClicks(b, "S");
                       Keys(b, {{Qt::Key_Down, shift}, {Qt::Key_Down, shift}});
                   }},
        ScriptCase{"KeypadEnter",
                   [](QWidget *b) {
                       QTest::keyClicks(b, "one");
                       QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);
                       QTest::keyClicks(b, "two");
                   }},
        // At the text's ends Delete and Backspace change nothing and leave no step to undo.
        ScriptCase{"DeleteAtTheEnd",
                   [](QWidget *b) {
                       QTest::keyClicks(b, "ab");
                       Keys(b, {{Qt::Key_Delete, none}, {Qt::Key_Delete, ctrl}, {Qt::Key_Z, ctrl}});
                   }},
        ScriptCase{"BackspaceAtTheStart",
                   [](QWidget *b) {
                       QTest::keyClicks(b, "ab");
                       Keys(b, {{Qt::Key_Home, none},
                                {Qt::Key_Backspace, none},
                                {Qt::Key_Backspace, ctrl},
                                {Qt::Key_Z, ctrl}});
                   }},
        ScriptCase{"DeleteASelection",
                   [](QWidget *b) {
                       SetText(b, "abc def ghi");
                       Keys(b, {{Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrlShift}});
                       Keys(b, {{Qt::Key_Delete, none}});
                   }},
        ScriptCase{"UndoWithNothingToUndo",
                   [](QWidget *b) {
                       SetText(b, "abc");
                       Keys(b, {{Qt::Key_End, none}, {Qt::Key_Z, ctrl}, {Qt::Key_Y, ctrl}});
                   }},
        // Ctrl with the arrows, Backspace and Delete go over the line breaks between paragraphs.
        ScriptCase{
            "WordsAcrossParagraphs",
            [](QWidget *b) {
                SetText(b, "one\ntwo\nthree");
                Keys(b, {{Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrl}});
                Keys(b, {{Qt::Key_Left, ctrl}, {Qt::Key_Left, ctrl}, {Qt::Key_Backspace, ctrl}});
                Keys(b, {{Qt::Key_End, none}, {Qt::Key_Delete, ctrl}});
            }},
        // A triple click takes the paragraph with its line break: typing over it joins the next.
        ScriptCase{"TripleClickAndType",
                   [](QWidget *b) {
                       SetText(b, "one two\nthree four\nfive");
                       Click(b, QPoint(20, 12), none, true);
                       Click(b, QPoint(20, 12), none);
                       QTest::keyClicks(b, "X");
                   }},
        ScriptCase{"RightToLeftLeft",
                   [](QWidget *b) {
                       SetText(b, QStringLiteral("שלום עולם טוב מאוד"));
                       Keys(b, {{Qt::Key_End, none}, {Qt::Key_Left, none}, {Qt::Key_Left, none}});
                       Keys(b, {{Qt::Key_Left, shift}, {Qt::Key_Left, ctrlShift}});
                   }}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

struct WrapCase
{
    const char *name;
    QString text;
};

class WrapTest : public TextViewTest, public testing::WithParamInterface<WrapCase>
{
};

// Lines break where the old editor broke them.
TEST_P(WrapTest, BreaksLinesWhereTheOldEditorBrokeThem)
{
    for (QWidget *box : Boxes()) {
        box->resize(185, 400);
        SetText(box, GetParam().text);
    }
    QCoreApplication::processEvents();
    const QStringList lines = LinesOf(view_.get());
    EXPECT_EQ(lines, LinesOf(old_.get())) << lines.join(u'|').toStdString();
    EXPECT_GT(lines.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WrapTest,
    testing::Values(
        WrapCase{"Words", "the quick brown fox jumps over the lazy dog and runs far away"},
        WrapCase{"LongWord", "a supercalifragilisticexpialidociousandthensomemoreletters b"},
        WrapCase{"NoSpaces", QString(200, u'x')},
        WrapCase{"Chinese", QStringLiteral("中文字的一行文字沒有空白但是很長所以會換行的一段話")},
        WrapCase{"ChineseAndLatin", QStringLiteral("這是 mixed 中文 and English 文字混在一起")},
        WrapCase{"Tabs", "a\tb\tc\td\te\tf\tg\th"}, WrapCase{"Breaks", "one\n\ntwo\n"},
        WrapCase{"SpacesAtTheEdge", "word word word word word word word word word word"},
        WrapCase{"RightToLeft", QStringLiteral("שלום עולם זה טקסט ארוך שצריך לעבור שורה פעמיים")},
        WrapCase{"MixedDirections",
                 QStringLiteral("the word שלום and مرحبا بالعالم in a line that wraps")}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// A new font wraps the lines anew, as in the text edit.
TEST_F(TextViewTest, ANewFontWrapsTheLinesAnew)
{
    QFont bigger = view_->font();
    if (bigger.pixelSize() > 0)
        bigger.setPixelSize(bigger.pixelSize() * 3 / 2);
    else
        bigger.setPointSizeF(bigger.pointSizeF() * 1.5);
    for (QWidget *box : Boxes()) {
        SetText(box, QStringLiteral("the quick brown fox jumps over the lazy dog and runs far "
                                    "away from here, on and on"));
        box->setFont(bigger);
    }
    const QStringList lines = LinesOf(view_.get());
    EXPECT_EQ(lines, LinesOf(old_.get())) << lines.join(u'|').toStdString();
    EXPECT_GT(lines.size(), 3);
}

// A line exactly as wide as the box fits on one line; one character more wraps.
// Shift+Backspace deletes as Backspace does, and Shift+Delete cuts, in both boxes.
TEST_F(TextViewTest, ShiftBackspaceDeletesAndShiftDeleteCuts)
{
    Run([](QWidget *box) {
        SetText(box, QStringLiteral("one two"));
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Backspace, Qt::ShiftModifier);
        EXPECT_EQ(TextOf(box), "one tw");
        QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(box, Qt::Key_Delete, Qt::ShiftModifier);
        EXPECT_EQ(TextOf(box), "one ");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "tw");
    });
}

// A double-click drag keeps the word first selected while the pointer is within it, its
// edges included, and beyond them takes in the word under the pointer up to its nearer edge:
// its start up to the middle, its end from there; between words, or over a word that goes on
// on the next line, nothing changes. The text scrolls the faster the further the pointer is
// past an edge, and not at all on it.
struct WordDragCase
{
    const char *name;
    QString text;
    std::int64_t pressed;  // where the double click was
    std::int64_t position; // where the pointer is
    std::function<qreal(TTextControl &)> x;
    const char *selected;
};

class WordDragTest : public TextViewTest, public testing::WithParamInterface<WordDragCase>
{
};

TEST_P(WordDragTest, SelectsWholeWordsToTheNearerEdge)
{
    SetText(view_.get(), GetParam().text);
    TTextControl &control = view_->Control();
    TTextInput input(control);
    input.Press(GetParam().pressed, 0, 2, false);
    input.DragTo(GetParam().position, GetParam().x(control));
    EXPECT_EQ(view_->SelectedText().toStdString(), GetParam().selected);
}

// The left edge of the character at a position: a word's start or end.
std::function<qreal(TTextControl &)> EdgeOf(std::int64_t position, qreal offset = 0)
{
    return [=](TTextControl &control) { return control.CharacterRect(position).left() + offset; };
}

std::function<qreal(TTextControl &)> Between(std::int64_t start, std::int64_t end)
{
    return [=](TTextControl &control) {
        return (control.CharacterRect(start).left() + control.CharacterRect(end).left()) / 2;
    };
}

const QString words = QStringLiteral("one two three");

INSTANTIATE_TEST_SUITE_P(
    Drags, WordDragTest,
    testing::Values(WordDragCase{"OnTheWordsStart", words, 5, 4, EdgeOf(4), "two"},
                    WordDragCase{"OnTheWordsEnd", words, 5, 7, EdgeOf(7), "two"},
                    WordDragCase{"OnTheNextWordsEnd", words, 5, 12, EdgeOf(13), "two three"},
                    WordDragCase{"OnTheNextWordsStart", words, 5, 9, EdgeOf(8), "two "},
                    WordDragCase{"JustBeforeTheNextWord", words, 5, 9, EdgeOf(8, -0.5), "two"},
                    WordDragCase{"HalfwayIsTheEnd", words, 5, 9, Between(8, 13), "two three"},
                    WordDragCase{"BackToTheWordsStart", words, 5, 1, EdgeOf(0), "one two"},
                    WordDragCase{"BackToTheWordsEnd", words, 5, 1, EdgeOf(3), " two"},
                    WordDragCase{"OverAWordOnTwoLines", QStringLiteral("one ") + QString(45, u'x'),
                                 1, 48, Between(4, 49), "one"}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(AutoScroll, TheFurtherPastTheEdgeTheMoreLinesAStep)
{
    EXPECT_EQ(TTextInput::AutoScrollLines(0), 0);
    EXPECT_EQ(TTextInput::AutoScrollLines(1), 1);
    EXPECT_EQ(TTextInput::AutoScrollLines(-1), -1);
    // A line more for every 20 pixels.
    EXPECT_EQ(TTextInput::AutoScrollLines(19), 1);
    EXPECT_EQ(TTextInput::AutoScrollLines(20), 2);
    EXPECT_EQ(TTextInput::AutoScrollLines(-45), -3);
    EXPECT_GT(TTextInput::AutoScrollLines(100), TTextInput::AutoScrollLines(10));
    EXPECT_LT(TTextInput::AutoScrollLines(-100), TTextInput::AutoScrollLines(-10));
}

// Deleting a selection that starts above the view and ends in it: the view then starts with
// the line where the deletion was.
TEST_F(TextViewTest, DeletingASelectionFromAboveTheViewShowsWhereItWas)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    for (QWidget *box : Boxes())
        SetText(box, text);
    view_->Control().ScrollLines(20);
    ASSERT_EQ(view_->VisibleLines().front(), "line 20");
    const std::int64_t from = AdvanceCharacters(view_->Text(), 0, text.indexOf("line 10"));
    const std::int64_t to = AdvanceCharacters(view_->Text(), 0, text.indexOf("line 25"));
    view_->SetSelection(from, to);
    view_->DeleteSelection();
    EXPECT_EQ(view_->VisibleLines().front(), "line 25");
}

// Where an input method is told a character off screen is: above the view for one above it,
// below for one below, as in the text edit.
TEST_F(TextViewTest, ACharacterOffScreenIsAboveOrBelowTheView)
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    const auto threePages = [](QWidget *box) {
        Keys(box, {{Qt::Key_PageDown, none}, {Qt::Key_PageDown, none}, {Qt::Key_PageDown, none}});
    };
    SetText(view_.get(), text);
    threePages(view_.get());
    const int next = view_->VisibleLines().back().mid(5).toInt() + 1;
    std::vector<std::pair<QRect, QRect>> seen;
    Run([&](QWidget *box) {
        SetText(box, text);
        threePages(box);
        const auto rectOf = [&](const QString &line) {
            const qsizetype at = text.indexOf(line);
            if (auto *old = qobject_cast<QPlainTextEdit *>(box)) {
                QTextCursor cursor(old->document());
                cursor.setPosition(int(at));
                return old->cursorRect(cursor).translated(old->viewport()->pos());
            }
            auto *view = static_cast<TTextView *>(box);
            return view->CharacterRect(AdvanceCharacters(view->Text(), 0, at));
        };
        seen.emplace_back(rectOf(QStringLiteral("line 2\n")), rectOf(QStringLiteral("line 55")));
        // The line just below the view is where the text edit has it, to the pixel.
        seen.emplace_back(rectOf(QStringLiteral("line %1\n").arg(next)), QRect());
    });
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i : {0, 2}) {
        const auto &[above, below] = seen[i];
        EXPECT_LE(above.bottom(), view_->contentsRect().top());
        EXPECT_GE(below.top(), view_->contentsRect().bottom());
    }
    EXPECT_EQ(seen[3].first.top(), seen[1].first.top());
}

// What the control tells of its selection: a selection changed at either end is news, the same
// one again is not; a selection cleared, by a move, by a text moved within the box (which leaves
// nothing selected, the caret where it went) or by undo, is news as much as one made.
TEST_F(TextViewTest, TheSelectionsChangesAreTold)
{
    SetText(view_.get(), QStringLiteral("abcdef"));
    TTextControl &control = view_->Control();
    int told = 0;
    const auto selectionChanged = control.Listener.SelectionChanged;
    control.Listener.SelectionChanged = [&] {
        ++told;
        selectionChanged();
    };
    const auto tells = [&](const std::function<void()> &step) {
        told = 0;
        step();
        return told;
    };
    EXPECT_EQ(tells([&] { control.SetSelection(0, 2); }), 1);
    EXPECT_EQ(tells([&] { control.SetSelection(1, 2); }), 1) << "the anchor moved alone";
    EXPECT_EQ(tells([&] { control.SetSelection(1, 2); }), 0) << "the same selection again";
    EXPECT_EQ(tells([&] { control.MoveTo(3, false); }), 1) << "a selection cleared by a move";
    control.SetSelection(0, 2);
    EXPECT_EQ(tells([&] { control.MoveText(0, 2, 4); }), 1)
        << "a selection cleared by a text moved";
    EXPECT_EQ(view_->PlainText(), "cdabef");
    EXPECT_FALSE(control.HasSelection());
    EXPECT_EQ(control.Caret(), 4);
    control.SetSelection(1, 3);
    EXPECT_EQ(tells([&] { control.Undo(); }), 1) << "a selection cleared by undo";
    EXPECT_EQ(view_->PlainText(), "abcdef");
    EXPECT_FALSE(control.HasSelection());
}

TEST_F(TextViewTest, ALineAsWideAsTheBoxFits)
{
    QString text;
    const QFontMetricsF metrics(view_->font());
    const qreal width = view_->contentsRect().width() - 8;
    while (metrics.horizontalAdvance(text + u'n') <= width)
        text += u'n';
    for (const QString &t : {text, text + u'n'}) {
        for (QWidget *box : Boxes())
            SetText(box, t);
        EXPECT_EQ(LinesOf(view_.get()), LinesOf(old_.get())) << t.size();
    }
    EXPECT_EQ(LinesOf(view_.get()).size(), 2);
}

// No scroll bars: moving the caret is how the rest of a long text comes into view.
TEST_F(TextViewTest, MovingTheCaretBringsTheTextIntoView)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    view_->SetPlainText(text + QStringLiteral("last"));
    view_->setFocus();
    const QString first = view_->VisibleLines().front();
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view_->VisibleLines().back(), QStringLiteral("last"));
    QTest::keyClick(view_.get(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view_->VisibleLines().front(), first);
    QTest::keyClick(view_.get(), Qt::Key_PageDown);
    const QStringList paged = view_->VisibleLines();
    EXPECT_NE(paged.front(), first);
    EXPECT_TRUE(view_->contentsRect().contains(view_->CaretRect()));
    QTest::keyClick(view_.get(), Qt::Key_PageUp);
    EXPECT_EQ(view_->VisibleLines().front(), first);
    // The wheel scrolls the text and leaves the caret.
    const std::int64_t caret = view_->CaretPosition();
    QWheelEvent wheel(QPointF(20, 20), view_->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view_.get(), &wheel);
    EXPECT_NE(view_->VisibleLines().front(), first);
    EXPECT_EQ(view_->CaretPosition(), caret);
}

TEST_F(TextViewTest, AScreenReaderReadsTheTextFollowsTheCaretAndEdits)
{
    view_->SetPlainText(QStringLiteral("one\n文字"));
    view_->setFocus();
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(view_.get());
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->textInterface(), nullptr);
    ASSERT_NE(box->editableTextInterface(), nullptr);
    EXPECT_EQ(box->role(), QAccessible::EditableText);
    QAccessibleTextInterface *text = box->textInterface();
    EXPECT_EQ(text->text(0, text->characterCount()), QStringLiteral("one\n文字"));
    QTest::keyClick(view_.get(), Qt::Key_Down);
    QTest::keyClick(view_.get(), Qt::Key_Right);
    EXPECT_EQ(text->cursorPosition(), 5);
    box->editableTextInterface()->insertText(4, QStringLiteral("2 "));
    EXPECT_EQ(view_->PlainText(), QStringLiteral("one\n2 文字"));
    text->setSelection(0, 0, 3);
    EXPECT_EQ(view_->SelectedText(), QStringLiteral("one"));
}

// An input method sees the text round the caret as in the text edit: the caret's paragraph, and
// in a long one thousands of characters either side, not just the line; and the box's font and
// hints.
TEST_F(TextViewTest, AnInputMethodSeesTheTextRoundTheCaret)
{
    const auto ask = [](QWidget *box) {
        QStringList answers;
        for (Qt::InputMethodQuery query :
             {Qt::ImSurroundingText, Qt::ImCursorPosition, Qt::ImAnchorPosition,
              Qt::ImCurrentSelection, Qt::ImTextBeforeCursor, Qt::ImTextAfterCursor})
            answers << box->inputMethodQuery(query).toString();
        // What else it asks, the font, the hints and the area it may cover among them.
        for (Qt::InputMethodQuery query :
             {Qt::ImEnabled, Qt::ImFont, Qt::ImHints, Qt::ImInputItemClipRectangle,
              Qt::ImMaximumTextLength, Qt::ImPreferredLanguage})
            answers << QDebug::toString(box->inputMethodQuery(query));
        return answers;
    };
    std::vector<QStringList> answers;
    Run([&](QWidget *box) {
        SetText(box, QStringLiteral("first paragraph\nthe second 中文 paragraph, long enough to "
                                    "wrap in the box\nthird"));
        Keys(box, {{Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_End, none}});
        Keys(box, {{Qt::Key_Left, ctrlShift}, {Qt::Key_Left, shift}});
        answers.push_back(ask(box));
    });
    EXPECT_EQ(answers[1], answers[0]);

    QString paragraph;
    for (int i = 0; paragraph.size() < 12000; ++i)
        paragraph += QStringLiteral("word%1 ").arg(i);
    view_->SetPlainText(paragraph);
    view_->SetSelection(6000, 6000);
    QWidget *box = view_.get();
    const QString surrounding = box->inputMethodQuery(Qt::ImSurroundingText).toString();
    const int caret = box->inputMethodQuery(Qt::ImCursorPosition).toInt();
    EXPECT_GT(surrounding.size(), 6000);
    EXPECT_GT(caret, 3000);
    EXPECT_EQ(surrounding.left(caret).right(20), paragraph.left(6000).right(20));
    EXPECT_EQ(surrounding.mid(caret, 20), paragraph.mid(6000, 20));
}

// The context menu offers what the toolkit's text edit offers, enabled where it is.
TEST_F(TextViewTest, TheContextMenuOffersWhatTheTextEditOffers)
{
    QGuiApplication::clipboard()->clear();
    // Ours runs its menu modally, the text edit pops its up and returns: read it either way.
    const auto menuOf = [](QWidget *box) {
        auto entries = std::make_shared<QStringList>();
        auto read = std::make_shared<bool>(false);
        QTimer::singleShot(0, [entries, read] {
            QWidget *popup = QApplication::activePopupWidget();
            ASSERT_NE(popup, nullptr);
            for (QAction *action : popup->actions()) {
                QString entry = action->isSeparator() ? QStringLiteral("-") : action->text();
                if (!action->isEnabled())
                    entry += QStringLiteral(" (off)");
                if (QMenu *sub = action->menu())
                    for (QAction *item : sub->actions())
                        entry += QStringLiteral(" | ") + item->text();
                *entries << entry;
            }
            popup->close();
            *read = true;
        });
        OpenContextMenu(box);
        EXPECT_TRUE(QTest::qWaitFor([read] { return *read; }));
        return *entries;
    };
    std::vector<QStringList> menus;
    Run([&](QWidget *box) {
        SetText(box, QStringLiteral("some text"));
        QTest::keyClick(box, Qt::Key_Right, Qt::ShiftModifier);
        menus.push_back(menuOf(box));
    });
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1], menus[0]);
    EXPECT_TRUE(menus[1].contains(QStringLiteral("Delete"))) << menus[1].join(u',').toStdString();
}

struct BoxKeyCase
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers held;
    QString text;
    bool own; // the box's own while it has the focus
    TTextInput::TClipboardKey clipboard = TTextInput::TClipboardKey::None;
};

class BoxKeyTest : public TextViewTest, public testing::WithParamInterface<BoxKeyCase>
{
};

// Which keys are the box's before the window's shortcuts, which ask for the clipboard, and that
// a key the box takes is taken, as in the text edit: a key it does nothing with goes on to the
// window.
TEST_P(BoxKeyTest, TakesTheKeysTheTextEditTakes)
{
    const BoxKeyCase &c = GetParam();
    QKeyEvent override(QEvent::ShortcutOverride, c.key, c.held, c.text);
    EXPECT_EQ(TTextInput::IsOwnKey(&override), c.own);
    EXPECT_EQ(TTextInput::ClipboardKey(&override), c.clipboard);
    bool taken[2] = {};
    Run([&](QWidget *box) {
        SetText(box, QStringLiteral("alpha beta\ngamma"));
        Keys(box, {{Qt::Key_Right, ctrl}, {Qt::Key_Down, shift}});
        QKeyEvent press(QEvent::KeyPress, c.key, c.held, c.text);
        QApplication::sendEvent(box, &press);
        taken[box == view_.get()] = press.isAccepted();
    });
    EXPECT_EQ(taken[1], taken[0]);
}

using TClip = TTextInput::TClipboardKey;

INSTANTIATE_TEST_SUITE_P(
    Keys, BoxKeyTest,
    testing::Values(BoxKeyCase{"Letter", Qt::Key_A, none, "a", true},
                    BoxKeyCase{"ShiftLetter", Qt::Key_A, shift, "A", true},
                    BoxKeyCase{"CtrlLetter", Qt::Key_Q, ctrl, "\x11", false},
                    BoxKeyCase{"Home", Qt::Key_Home, none, "", true},
                    BoxKeyCase{"PageDown", Qt::Key_PageDown, shift, "", true},
                    BoxKeyCase{"Left", Qt::Key_Left, ctrl, "", true},
                    BoxKeyCase{"Backspace", Qt::Key_Backspace, none, "\b", true},
                    BoxKeyCase{"CtrlBackspace", Qt::Key_Backspace, ctrl, "\b", true},
                    BoxKeyCase{"Delete", Qt::Key_Delete, none, "\x7f", true},
                    BoxKeyCase{"CtrlDelete", Qt::Key_Delete, ctrl, "", true},
                    BoxKeyCase{"Return", Qt::Key_Return, none, "\r", true},
                    BoxKeyCase{"Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", true},
                    BoxKeyCase{"Escape", Qt::Key_Escape, none, "\x1b", false},
                    BoxKeyCase{"F2", Qt::Key_F2, none, "", false},
                    BoxKeyCase{"AltHome", Qt::Key_Home, Qt::AltModifier, "", false},
                    BoxKeyCase{"MetaDelete", Qt::Key_Delete, Qt::MetaModifier, "\x7f", false},
                    BoxKeyCase{"Insert", Qt::Key_Insert, none, "", true},
                    BoxKeyCase{"Undo", Qt::Key_Z, ctrl, "\x1a", true},
                    BoxKeyCase{"Redo", Qt::Key_Y, ctrl, "\x19", true},
                    BoxKeyCase{"SelectAll", Qt::Key_A, ctrl, "\x01", true},
                    BoxKeyCase{"Cut", Qt::Key_X, ctrl, "\x18", true, TClip::Cut},
                    BoxKeyCase{"ShiftDelete", Qt::Key_Delete, shift, "", true, TClip::Cut},
                    BoxKeyCase{"Copy", Qt::Key_C, ctrl, "\x03", true, TClip::Copy},
                    BoxKeyCase{"CtrlInsert", Qt::Key_Insert, ctrl, "", true, TClip::Copy},
                    BoxKeyCase{"Paste", Qt::Key_V, ctrl, "\x16", true, TClip::Paste},
                    BoxKeyCase{"ShiftInsert", Qt::Key_Insert, shift, "", true, TClip::Paste}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// A control with no one listening does every move and edit all the same.
TEST(TextControl, WorksWithNoOneListening)
{
    TTextControl control;
    control.SetArea(QRectF(5, 1, 175, 87), ToQFont(TFont()));
    TPieceTable text;
    text.Insert(0, "one two\r\nthree");
    control.SetText(text);
    control.SetCapacity(control.Document().Size() + 1);
    control.Type(QStringLiteral("ab"));
    EXPECT_EQ(control.Document().Size(), 14) << "a text that does not fit is beeped at";
    control.Type(QStringLiteral("a"));
    control.Move(TTextControl::TMove::TextEnd, true);
    control.DeleteBackward(false);
    control.Undo();
    control.Redo();
    control.Undo();
    control.ScrollLines(1);
    control.MoveText(0, 3, 6);
    control.Move(TTextControl::TMove::NextPage, false);
    control.Move(TTextControl::TMove::PreviousPage, false);
    EXPECT_EQ(control.Text().Bytes(0, control.Document().Size()), "e taonwo\r\nthree");
}

// Chooses Entry of the box's context menu, as a click on it does.
void ChooseFromContextMenu(QWidget *box, const QString &entry)
{
    auto chosen = std::make_shared<bool>(false);
    QTimer::singleShot(0, [entry, chosen] {
        QWidget *popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        for (QAction *action : popup->actions())
            if (action->text().startsWith(entry)) {
                action->trigger();
                *chosen = true;
            }
        popup->close();
    });
    OpenContextMenu(box);
    EXPECT_TRUE(QTest::qWaitFor([chosen] { return *chosen; })) << entry.toStdString();
}

// Select All, by its key or from the context menu, leaves the view where it was; the next move
// of the caret brings the caret into view.
TEST_F(TextViewTest, SelectAllLeavesTheViewWhereItWas)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    std::vector<QStringList> seen;
    Run([&](QWidget *box) {
        QStringList tops;
        SetText(box, text);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        tops << TopLineOf(box) << QString::number(SelectionOf(box).size());
        QTest::keyClick(box, Qt::Key_Right);
        tops << TopLineOf(box);
        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
        ChooseFromContextMenu(box, QStringLiteral("Select All"));
        tops << TopLineOf(box) << QString::number(SelectionOf(box).size());
        seen.push_back(tops);
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].join(u'|').toStdString(), seen[0].join(u'|').toStdString());
    EXPECT_EQ(seen[1].front(), QStringLiteral("line 0"));
}

// An input method's text as it comes while being typed: Cursor characters into it, the caret.
void Preedit(QWidget *box, const QString &text, int cursor)
{
    QInputMethodEvent event(text, {{QInputMethodEvent::Cursor, cursor, 1}});
    QApplication::sendEvent(box, &event);
}

void Commit(QWidget *box, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(box, &event);
}

std::string Rect(QWidget *box, Qt::InputMethodQuery query)
{
    const QRectF rect = box->inputMethodQuery(query).toRectF();
    return QDebug::toString(rect).toStdString();
}

// Typed over a selection, the input method's first text takes the selection away, as a step of
// its own: undo brings back the commit first, then the selection's text.
TEST_F(TextViewTest, AnInputMethodsTextTakesTheSelectionAwayAtOnce)
{
    std::string seen[2];
    Run([&](QWidget *box) {
        std::string &out = seen[box == view_.get()];
        const auto note = [&] {
            out += TextOf(box).toStdString() + " " + std::to_string(CaretOf(box)) + " [" +
                   SelectionOf(box).toStdString() + "] ";
        };
        SetText(box, QStringLiteral("alpha beta gamma"));
        Keys(box, {{Qt::Key_Right, ctrl}, {Qt::Key_Right, ctrlShift}});
        Preedit(box, QStringLiteral("ni"), 2);
        note();
        Commit(box, QStringLiteral("你"));
        note();
        Keys(box, {{Qt::Key_Z, ctrl}});
        note();
        Keys(box, {{Qt::Key_Z, ctrl}});
        note();
        // With nothing selected it takes nothing, and leaves no step to undo.
        SetText(box, QStringLiteral("one "));
        Keys(box, {{Qt::Key_End, none}, {Qt::Key_Backspace, none}});
        Preedit(box, QStringLiteral("n"), 1);
        Commit(box, QStringLiteral("你"));
        Keys(box, {{Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrl}});
        note();
    });
    EXPECT_EQ(seen[1], seen[0]);
}

// The input method hears where the caret and the anchor are drawn as the text edit tells it, in
// the text's area inside the frame: with a selection, scrolled, and within its own text.
TEST_F(TextViewTest, AnInputMethodIsToldWhereTheCaretIsAsTheTextEditTellsIt)
{
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("line %1 文字\n").arg(i);
    std::string seen[2];
    Run([&](QWidget *box) {
        std::string &out = seen[box == view_.get()];
        const auto note = [&] {
            out += Rect(box, Qt::ImCursorRectangle) + Rect(box, Qt::ImAnchorRectangle) + " ";
        };
        SetText(box, text);
        Keys(box, {{Qt::Key_End, none}});
        note();
        Keys(box, {{Qt::Key_Home, shift}});
        note();
        Keys(box, {{Qt::Key_PageDown, none}, {Qt::Key_Right, none}});
        note();
        Preedit(box, QStringLiteral("ni"), 1);
        note();
        Preedit(box, QStringLiteral("nih"), 3);
        note();
        Commit(box, QString());
        SetText(box, QStringLiteral("שלום עולם טוב"));
        Keys(box, {{Qt::Key_Home, none}, {Qt::Key_Left, none}, {Qt::Key_Left, shift}});
        note();
    });
    EXPECT_EQ(seen[1], seen[0]);
}

// Whatever moves where the caret is drawn, the input method hears of it at once, so that its
// candidate window is never left where the caret was: its own text, the wheel, a key, a commit.
TEST_F(TextViewTest, AnInputMethodHearsOfEachMoveOfTheCaret)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("line %1 with some words in it\n").arg(i);
    Run([&](QWidget *box) {
        QRectF told;
        const QMetaObject::Connection listening =
            QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged,
                             [&] { told = QGuiApplication::inputMethod()->cursorRectangle(); });
        const auto heard = [&](const char *after) {
            EXPECT_EQ(told, QGuiApplication::inputMethod()->cursorRectangle())
                << after << (box == view_.get() ? " in the view" : " in the text edit");
        };
        SetText(box, text);
        Preedit(box, QStringLiteral("n"), 1);
        heard("the input method's text");
        Preedit(box, QStringLiteral("ni"), 2);
        heard("more of it");
        Commit(box, QStringLiteral("你"));
        heard("a commit");
        QWidget *target = box;
        if (auto *old = qobject_cast<QPlainTextEdit *>(box))
            target = old->viewport();
        QWheelEvent wheel(QPointF(20, 20), target->mapToGlobal(QPointF(20, 20)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        heard("the wheel");
        Keys(box, {{Qt::Key_Down, none}, {Qt::Key_End, none}});
        heard("a key");
        Keys(box, {{Qt::Key_End, ctrl}, {Qt::Key_Up, none}, {Qt::Key_PageDown, none}});
        heard("a page down on the last page");
        Keys(box, {{Qt::Key_Home, ctrl}, {Qt::Key_Down, none}, {Qt::Key_PageUp, none}});
        heard("a page up on the first page");
        QObject::disconnect(listening);
    });
}

struct PreeditCase
{
    const char *name;
    QString text;
    int down;  // lines down from the text's start to the input method's text
    int right; // characters on from that line's start
    QString preedit;
    int up = 0; // lines up after that, the view staying
};

class PreeditTest : public TextViewTest, public testing::WithParamInterface<PreeditCase>
{
};

// Where a caret a few characters after the input method's text would be drawn, from the text's
// area inside the frame.
QPoint PlaceAfter(QWidget *box, int characters)
{
    if (auto *old = qobject_cast<QPlainTextEdit *>(box)) {
        QTextCursor cursor = old->textCursor();
        cursor.setPosition(cursor.position() + characters);
        return old->cursorRect(cursor).topLeft();
    }
    auto *view = static_cast<TTextView *>(box);
    const std::int64_t at = AdvanceCharacters(view->Text(), view->CaretPosition(), characters);
    const QRectF rect = view->Control().CharacterRect(at, true);
    return rect.translated(-view->contentsRect().topLeft()).toRect().topLeft();
}

// The input method's text in a wrapped paragraph: the lines after it wrap anew round it, drawn
// to the pixel as the text edit draws them, without scrolling; the caret in it, and the places
// after it, are where the text edit has them.
TEST_P(PreeditTest, WrapsTheParagraphRoundItAsTheTextEdit)
{
    QImage shots[2];
    std::string carets[2];
    Run([&](QWidget *box) {
        SetText(box, GetParam().text);
        if (auto *old = qobject_cast<QPlainTextEdit *>(box))
            old->setCursorWidth(0);
        else
            view_->SetCursorWidth(0);
        Keys(box, {{Qt::Key_Home, ctrl}});
        for (int i = 0; i < GetParam().down; ++i)
            Keys(box, {{Qt::Key_Down, none}});
        Keys(box, {{Qt::Key_Home, none}});
        for (int i = 0; i < GetParam().right; ++i)
            Keys(box, {{Qt::Key_Right, none}});
        for (int i = 0; i < GetParam().up; ++i)
            Keys(box, {{Qt::Key_Up, none}});
        Preedit(box, GetParam().preedit, int(GetParam().preedit.size()) - 1);
        shots[box == view_.get()] = box->grab().toImage();
        const QPoint after = PlaceAfter(box, 3);
        carets[box == view_.get()] = Rect(box, Qt::ImCursorRectangle) + " " +
                                     std::to_string(after.x()) + "," + std::to_string(after.y());
        Commit(box, QString());
    });
    EXPECT_TRUE(shots[1] == shots[0]);
    EXPECT_EQ(carets[1], carets[0]);
}

const QString Fox = QStringLiteral("the quick brown fox jumps over the lazy dog and runs far "
                                   "away from here");

INSTANTIATE_TEST_SUITE_P(
    Texts, PreeditTest,
    testing::Values(
        PreeditCase{"Words", Fox, 0, 16, QStringLiteral("ABCDEFGHIJ")},
        PreeditCase{"AtTheStart", Fox, 0, 0, QStringLiteral("ABCDEFGHIJ")},
        PreeditCase{"Han",
                    QStringLiteral("中文字的一行文字沒有空白但是很長所以會換行的一段"
                                   "話再長一點點還要更長一些才會到第四行"),
                    0, 6, QStringLiteral("ㄋㄧˇ")},
        // Rewrapped for many lines below the view, from its last line's start.
        PreeditCase{"HanAtTheLastLinesStart",
                    QStringLiteral("中文字的一行文字沒有空白但是很長所以會換行").repeated(40), 3, 0,
                    QStringLiteral("ㄋㄧˇ")},
        // In a view scrolled down, the caret's row in it, the lines rewrapped after
        // it not.
        PreeditCase{"HanInAViewScrolledDown",
                    QStringLiteral("中文字的一行文字沒有空白但是很長所以會換行").repeated(40), 12,
                    2, QStringLiteral("ㄋㄧˇ"), 2},
        PreeditCase{"LongerThanALine",
                    QStringLiteral("one two three four five six seven eight nine"), 0, 4,
                    QStringLiteral("abcdefghijklmnopqrstuvwxyz abcdefghijklmn")}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// A click while the input method shows its text ends that text, as in the text edit.
TEST_F(TextViewTest, AClickEndsTheInputMethodsText)
{
    QImage shots[2];
    Run([&](QWidget *box) {
        SetText(box, QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota"));
        if (auto *old = qobject_cast<QPlainTextEdit *>(box))
            old->setCursorWidth(0);
        else
            view_->SetCursorWidth(0);
        Keys(box, {{Qt::Key_Right, ctrl}});
        Preedit(box, QStringLiteral("ABCDEFGHIJKLMNOP"), 3);
        Click(box, QPoint(60, 25), Qt::NoModifier);
        shots[box == view_.get()] = box->grab().toImage();
    });
    EXPECT_TRUE(shots[1] == shots[0]);
}

} // namespace

namespace {

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// A word copied from a big text stays on the clipboard when another text is loaded, but the
// big text goes: the copy keeps only what it copied.
TEST_F(TextViewTest, TheClipboardLetsGoOfAReplacedText)
{
    std::string big(48 << 20, 'a');
    big += " word";
    view_->SetText(TPieceTable(std::move(big), TTextEncoding::CodePage950));
    view_->SetSelection(view_->Text().Size() - 4, view_->Text().Size());
    view_->Copy();
    const std::size_t loaded = TTextBuffer::HeldBytes();
    view_->SetPlainText(QStringLiteral("another text"));
    const std::size_t replaced = TTextBuffer::HeldBytes();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("word"));
    EXPECT_LE(replaced + (48 << 20), loaded) << loaded << " bytes, then " << replaced;
}

// A big copy is decoded on a thread of its own: it comes out whole after the box has taken
// another text, and after the selections made since, each a copy of its own, have replaced
// each other.
TEST_F(TextViewTest, ABigCopyOutlivesItsTextAndTheSelectionsAfterIt)
{
    std::string bytes;
    QString expected;
    for (int i = 0; bytes.size() < (32 << 20); ++i) {
        bytes += "\xa4\xe5\xa6\x72 " + std::to_string(i) + "\r\n"; // 文字
        expected += QStringLiteral("文字 %1\n").arg(i);
    }
    view_->SetText(TPieceTable(std::move(bytes), TTextEncoding::CodePage950));
    view_->setFocus();
    view_->SelectAll();
    view_->Copy();
    for (int i = 1; i <= 4; ++i)
        view_->SetSelection(0, view_->Text().Size() * i / 5);
    view_->SetPlainText(QStringLiteral("another text"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

// Copies of the same stretch of the same text are decoded once: the first let go of leaves the
// decoding to the other, whole; a copy of another stretch is its own.
TEST(TextMime, CopiesOfOneStretchShareTheirDecoding)
{
    std::string bytes;
    QString whole;
    QString half;
    std::int64_t halfBytes = 0;
    for (int i = 0; bytes.size() < (32 << 20); ++i) {
        bytes += "\xa4\xe5 " + std::to_string(i) + "\r\n"; // 文
        whole += QStringLiteral("文 %1\n").arg(i);
        if (halfBytes == 0 && bytes.size() >= (16 << 20)) {
            half = whole;
            halfBytes = std::int64_t(bytes.size());
        }
    }
    const TPieceTable table(std::move(bytes), TTextEncoding::CodePage950);
    auto first = std::make_unique<TTextMime>(table, 0, table.Size());
    TTextMime second(table, 0, table.Size());
    TTextMime part(table, 0, halfBytes);
    first.reset();
    EXPECT_EQ(second.text(), whole);
    EXPECT_EQ(part.text(), half);
}

} // namespace

namespace {

// Text pasted from another program arrives whole, each of its line breaks one break of the
// box's, whichever kind it was.
TEST_F(TextViewTest, APastedTextArrivesWholeWithItsBreaks)
{
    QString pasted;
    for (int i = 0; i < 20000; ++i)
        pasted += QStringLiteral("line %1 文字").arg(i) + (i % 3 == 0   ? "\r\n"
                                                           : i % 3 == 1 ? "\r"
                                                                        : "\n");
    QGuiApplication::clipboard()->setText(pasted);
    view_->SetPlainText(QStringLiteral("[]"));
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_Right);
    QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
    QString expected = pasted;
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    EXPECT_EQ(view_->PlainText(), u'[' + expected + u']');
    EXPECT_EQ(view_->Text().Size(), 2 + expected.toUtf8().size() + expected.count(u'\n'));
}

} // namespace

namespace {

// A copy of the box's own text pasted back goes in as the pieces it was: a big one costs no
// memory and pastes at once, and undo takes it out again.
TEST_F(TextViewTest, ItsOwnCopyPastesAsThePiecesItWas)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory for a while";
#endif
    std::string big(48 << 20, 'a');
    big += "\xa4\xe5"; // 文 in code page 950
    view_->SetText(TPieceTable(std::move(big), TTextEncoding::CodePage950));
    const std::int64_t size = view_->Text().Size();
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view_.get(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    // The copy's own decoding, for other programs, done first.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")).size(),
              size + 1);
    const long before = ResidentKiB();
    QTest::keyClick(view_.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_LT(ResidentKiB(), before + (8 << 10));
    EXPECT_EQ(view_->Text().Size(), 2 * size);
    EXPECT_EQ(view_->Text().Bytes(size - 3, size + 3), "a\xa4\xe5"
                                                       "aaa");
    EXPECT_EQ(view_->PlainText().right(3), QStringLiteral("aa文"));
    QTest::keyClick(view_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view_->Text().Size(), size);
}

} // namespace
