#include "support/TextBoxes.h"

#include <QAccessible>

namespace {

// The widget that takes a box's mouse from a press at Point on, as the window system sends it:
// the text edit's viewport, or on its frame the edit itself; the view itself.
QWidget *MouseTarget(QWidget *box, QPoint point)
{
    auto *old = qobject_cast<QPlainTextEdit *>(box);
    return old && box->childAt(point) == old->viewport() ? old->viewport() : box;
}

// The pointer at Point of the box, sent to the widget a press at Pressed went to.
void Send(QWidget *box, QPoint pressed, QEvent::Type type, QPoint point, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers held = Qt::NoModifier)
{
    QWidget *target = MouseTarget(box, pressed);
    const QPointF at = target->mapFrom(box, point);
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, held);
    QApplication::sendEvent(target, &event);
}

void Press(QWidget *box, QPoint point, Qt::KeyboardModifiers held)
{
    Send(box, point, QEvent::MouseButtonPress, point, Qt::LeftButton, held);
    Send(box, point, QEvent::MouseButtonRelease, point, Qt::NoButton, held);
}

void Click(QWidget *box, QPoint point)
{
    Press(box, point, Qt::NoModifier);
}

void ShiftClick(QWidget *box, QPoint point)
{
    Press(box, point, Qt::ShiftModifier);
}

void DoubleClick(QWidget *box, QPoint point)
{
    Click(box, point);
    Send(box, point, QEvent::MouseButtonDblClick, point, Qt::LeftButton);
    Send(box, point, QEvent::MouseButtonRelease, point, Qt::NoButton);
}

void TripleClick(QWidget *box, QPoint point)
{
    DoubleClick(box, point);
    Click(box, point);
}

void Drag(QWidget *box, QPoint from, QPoint to)
{
    Send(box, from, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Send(box, from, QEvent::MouseMove, to, Qt::LeftButton);
    Send(box, from, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Where the Index-th character of the view's text is drawn, and a point in it so far across
// its width (0 its left edge, 1 its right).
QPoint InCharacter(TTextView &view, std::int64_t index, qreal across)
{
    const std::int64_t position = view.Reader().Index.PositionOf(view.Text(), index);
    const QRect rect = view.CharacterRect(position);
    return QPoint(rect.left() + int(across * (rect.width() - 1)), rect.center().y());
}

// The caret and the selection, as one string to compare.
std::string Where(QWidget *box)
{
    return std::to_string(CaretOf(box)) + " [" + SelectionOf(box).toStdString() + "]";
}

struct ClickCase
{
    const char *name;
    QString text;
    // Clicks on the box, at points found in the view, which lays the text out as the text edit.
    std::function<void(QWidget *box, TTextView &view)> script;
};

class ClickTest : public TextViewTest, public testing::WithParamInterface<ClickCase>
{
};

// Clicks, double clicks and drags leave the caret and the selection where the text edit
// leaves them.
TEST_P(ClickTest, SelectsWhatTheTextEditSelects)
{
    for (QWidget *box : Boxes())
        SetText(box, GetParam().text);
    std::string where[2];
    Run([&](QWidget *box) {
        GetParam().script(box, *view_);
        where[box == view_.get()] = Where(box);
    });
    EXPECT_EQ(where[1], where[0]);
}

const QString TwoLines = QStringLiteral("one two\nthree four");
const QString Words = QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota");
const QString Paragraphs = QStringLiteral("one two\nthree four five\nsix seven\neight");

QString ManyLines()
{
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("line %1 of many\n").arg(i);
    return text;
}

// A triple click at From, and a drag with the button held from there to To.
void TripleClickDrag(QWidget *box, QPoint from, QPoint to)
{
    DoubleClick(box, from);
    Send(box, from, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Send(box, from, QEvent::MouseMove, to, Qt::LeftButton);
    Send(box, from, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClickTest,
    testing::Values(
        ClickCase{"BelowTheLastLine", TwoLines,
                  [](QWidget *b, TTextView &) {
                      Click(b, {20, 60});
                  }},
        ClickCase{"InTheTopMargin", TwoLines,
                  [](QWidget *b, TTextView &) {
                      Click(b, {40, 3});
                  }},
        ClickCase{"DragBelowTheLastLine", TwoLines,
                  [](QWidget *b, TTextView &v) {
                      Drag(b, InCharacter(v, 1, 0.5), {30, 70});
                  }},
        ClickCase{"DragPastTheBottom", TwoLines,
                  [](QWidget *b, TTextView &v) {
                      Drag(b, InCharacter(v, 1, 0.5), {30, 120});
                  }},
        ClickCase{"DragIntoTheTopMargin", TwoLines,
                  [](QWidget *b, TTextView &v) {
                      Drag(b, InCharacter(v, 12, 0.5), {30, 3});
                  }},
        ClickCase{"DragPastTheTop", TwoLines,
                  [](QWidget *b, TTextView &v) {
                      Drag(b, InCharacter(v, 12, 0.5), {30, -20});
                  }},
        ClickCase{"AmongSpacesAtAParagraphsEnd", QStringLiteral("abc def   "),
                  [](QWidget *b, TTextView &v) { Click(b, InCharacter(v, 8, 0.2)); }},
        ClickCase{"DoubleClickLetterBeforeAComma", QStringLiteral("hello, world"),
                  [](QWidget *b, TTextView &v) { DoubleClick(b, InCharacter(v, 4, 0.9)); }},
        ClickCase{"DoubleClickLetterAfterAStop", QStringLiteral("end.Next one"),
                  [](QWidget *b, TTextView &v) { DoubleClick(b, InCharacter(v, 4, 0.1)); }},
        ClickCase{"DoubleClickHan", QStringLiteral("中文 English"),
                  [](QWidget *b, TTextView &v) { DoubleClick(b, InCharacter(v, 1, 0.3)); }},
        ClickCase{"DoubleClickHanBeforeEnglish", QStringLiteral("說中文English words"),
                  [](QWidget *b, TTextView &v) { DoubleClick(b, InCharacter(v, 0, 0.3)); }},
        ClickCase{"DoubleClickHanAfterPunctuation", QStringLiteral("中文，英文。好"),
                  [](QWidget *b, TTextView &v) { DoubleClick(b, InCharacter(v, 3, 0.3)); }},
        ClickCase{"DoubleClickHanBeforeAStop", QStringLiteral("中文.英文 x"),
                  [](QWidget *b, TTextView &v) { DoubleClick(b, InCharacter(v, 1, 0.9)); }},
        // Shift with a click extends by the unit of the double or triple click before it.
        ClickCase{"ShiftClickAfterADoubleClick", Words,
                  [](QWidget *b, TTextView &v) {
                      DoubleClick(b, InCharacter(v, 7, 0.5));
                      ShiftClick(b, InCharacter(v, 19, 0.5));
                  }},
        ClickCase{"ShiftClickBackAfterADoubleClick", Words,
                  [](QWidget *b, TTextView &v) {
                      DoubleClick(b, InCharacter(v, 12, 0.5));
                      ShiftClick(b, InCharacter(v, 3, 0.5));
                  }},
        ClickCase{"ShiftClickAfterATripleClick", Paragraphs,
                  [](QWidget *b, TTextView &v) {
                      TripleClick(b, InCharacter(v, 10, 0.5));
                      ShiftClick(b, InCharacter(v, 28, 0.5));
                  }},
        ClickCase{"ShiftClickUpAfterATripleClick", Paragraphs,
                  [](QWidget *b, TTextView &v) {
                      TripleClick(b, InCharacter(v, 27, 0.5));
                      ShiftClick(b, InCharacter(v, 2, 0.5));
                  }},
        ClickCase{"ShiftClickAfterAClickAfterADoubleClick", Words,
                  [](QWidget *b, TTextView &v) {
                      DoubleClick(b, InCharacter(v, 7, 0.5));
                      Click(b, InCharacter(v, 2, 0.5));
                      ShiftClick(b, InCharacter(v, 19, 0.5));
                  }},
        // A triple click's press dragged into the last paragraph, near its start, takes it whole.
        ClickCase{"TripleClickDraggedIntoTheLastParagraph", Paragraphs,
                  [](QWidget *b, TTextView &v) {
                      const QPoint pressed = InCharacter(v, 27, 0.5);
                      const QPoint to = InCharacter(v, 35, 0.2);
                      DoubleClick(b, pressed);
                      Send(b, pressed, QEvent::MouseButtonPress, pressed, Qt::LeftButton);
                      Send(b, pressed, QEvent::MouseMove, to, Qt::LeftButton);
                      Send(b, pressed, QEvent::MouseButtonRelease, to, Qt::NoButton);
                  }},
        // Pressed on the selection and let go before a drag: a click where it was let go.
        ClickCase{"PressOnTheSelectionLetGoNearby", Words,
                  [](QWidget *b, TTextView &v) {
                      Keys(b, {{Qt::Key_Right, ctrlShift}, {Qt::Key_Right, ctrlShift}});
                      const QPoint pressed = InCharacter(v, 3, 0.5);
                      const QPoint released = pressed + QPoint(5, 0);
                      Send(b, pressed, QEvent::MouseButtonPress, pressed, Qt::LeftButton);
                      Send(b, pressed, QEvent::MouseMove, released, Qt::LeftButton);
                      Send(b, pressed, QEvent::MouseButtonRelease, released, Qt::NoButton);
                  }},
        // A point on the edge between two lines is the lower one's.
        ClickCase{"OnTheFirstLinesTopEdge", TwoLines,
                  [](QWidget *b, TTextView &v) {
                      Click(b, {40, int(v.Control().Area().top() + TTextControl::TopMargin)});
                  }},
        ClickCase{"OnTheEdgeBetweenLines", TwoLines,
                  [](QWidget *b, TTextView &v) {
                      Click(b, {30, v.CharacterRect(9).top()});
                  }},
        // Far below or above the view the pointer picks the lines there.
        ClickCase{"DragThreePagesDown", ManyLines(),
                  [](QWidget *b, TTextView &v) {
                      Drag(b, InCharacter(v, 3, 0.5), {30, 3 * b->height() + 40});
                  }},
        ClickCase{"DragAboveAScrolledText", ManyLines(),
                  [](QWidget *b, TTextView &) {
                      Keys(b, {{Qt::Key_End, ctrl}});
                      Drag(b, {30, 40}, {30, -30});
                  }},
        // A triple click's paragraph stays selected as far as the next one's start; a drag into
        // the next goes to its end, even on a line of its own.
        ClickCase{"TripleClickDragToTheNextParagraphsStart", Paragraphs,
                  [](QWidget *b, TTextView &v) {
                      TripleClickDrag(b, InCharacter(v, 2, 0.5), InCharacter(v, 8, 0));
                  }},
        ClickCase{"TripleClickDragIntoALineOfItsOwn", Paragraphs,
                  [](QWidget *b, TTextView &v) {
                      TripleClickDrag(b, InCharacter(v, 10, 0.5), InCharacter(v, 25, 0.3));
                  }},
        // A word longer than a kilobyte is selected whole.
        ClickCase{"DoubleClickALongWord", QString(1500, u'x'),
                  [](QWidget *b, TTextView &v) { DoubleClick(b, InCharacter(v, 40, 0.5)); }},
        // The frame is no part of the text: a click or a double click on it does nothing.
        ClickCase{"OnTheLeftBorder", Words,
                  [](QWidget *b, TTextView &) {
                      Keys(b, {{Qt::Key_End, none}});
                      Click(b, {0, 12});
                  }},
        ClickCase{"OnTheTopBorder", Words,
                  [](QWidget *b, TTextView &) {
                      Keys(b, {{Qt::Key_End, none}});
                      Click(b, {40, 0});
                  }},
        ClickCase{"OnTheBottomBorder", TwoLines,
                  [](QWidget *b, TTextView &) {
                      Click(b, {40, b->height() - 1});
                  }},
        ClickCase{"DoubleClickOnTheRightBorder", Words,
                  [](QWidget *b, TTextView &) { DoubleClick(b, {b->width() - 1, 12}); }}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

class StockWordsTest : public TextViewTest
{
};

const QString Mixed = QStringLiteral("中文 English 說中文，英文。end(x) 中文.英文 a-b  c");

// Ctrl with the arrows stops where the text edit stops, in Han text too.
TEST_F(StockWordsTest, WordKeysStopWhereTheTextEditStops)
{
    std::string stops[2];
    Run([&](QWidget *box) {
        SetText(box, Mixed);
        std::string &out = stops[box == view_.get()];
        for (int i = 0; i < 14; ++i) {
            QTest::keyClick(box, Qt::Key_Right, Qt::ControlModifier);
            out += std::to_string(CaretOf(box)) + " ";
        }
        for (int i = 0; i < 14; ++i) {
            QTest::keyClick(box, Qt::Key_Left, Qt::ControlModifier);
            out += std::to_string(CaretOf(box)) + " ";
        }
    });
    EXPECT_EQ(stops[1], stops[0]);
}

// A screen reader hears, at every offset, the word the text edit tells it of, and the words
// before and after it.
TEST_F(StockWordsTest, TellsAReaderTheWordTheTextEditTells)
{
    using TAsk = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int *,
                                                       int *) const;
    std::string words[2];
    for (QWidget *box : Boxes()) {
        SetText(box, Mixed + QStringLiteral("\nnext, line"));
        QAccessibleTextInterface *text =
            QAccessible::queryAccessibleInterface(box)->textInterface();
        ASSERT_NE(text, nullptr);
        for (TAsk ask :
             {&QAccessibleTextInterface::textAtOffset, &QAccessibleTextInterface::textBeforeOffset,
              &QAccessibleTextInterface::textAfterOffset})
            for (int offset = 0; offset <= text->characterCount(); ++offset) {
                int start = -1;
                int end = -1;
                const QString word = (text->*ask)(offset, QAccessible::WordBoundary, &start, &end);
                words[box == view_.get()] += std::to_string(start) + "-" + std::to_string(end) +
                                             ":" + word.toStdString() + " ";
            }
    }
    EXPECT_EQ(words[1], words[0]);
}

// On wrapped lines made only of tabs, clicks and Down land where the text edit puts them.
TEST_F(StockWordsTest, ClicksAndDownOnLinesOfTabsLandAsInTheTextEdit)
{
    // Three tabs to a line, the third past the edge; two tabs before a word that wraps.
    // Wide spaces at a line's end go by their middle, in a line that wraps and at a paragraph's
    // end; in a line that wraps the last one's right half is the next line's start, and past the
    // line's end the place before that space.
    for (const QString &text :
         {QStringLiteral("\t\t\t\t\t\t\t\nx"), QStringLiteral("\t\tTabs\there  \n\t\t\t\t\tx"),
          QStringLiteral("b\tv\t\td"), QStringLiteral("x\t\t\t"),
          QStringLiteral("ogwg q\t o a\thmq fthl")}) {
        std::string where[2];
        Run([&](QWidget *box) {
            SetText(box, text);
            std::string &out = where[box == view_.get()];
            for (int y : {10, 23, 36, 49})
                for (int x : {3, 30, 44, 60, 90, 125, 150, 160, 175, 183}) {
                    Click(box, {x, y});
                    out += std::to_string(CaretOf(box)) + " ";
                }
            out += "| ";
            for (int start = 0; start <= 7; ++start) {
                QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
                for (int i = 0; i < start; ++i)
                    QTest::keyClick(box, Qt::Key_Right);
                for (int i = 0; i < 3; ++i) {
                    QTest::keyClick(box, Qt::Key_Down);
                    out += std::to_string(CaretOf(box)) + " ";
                }
                out += ", ";
            }
        });
        EXPECT_EQ(where[1], where[0]) << text.toStdString();
    }
}

} // namespace

// A point far off is taken four pages off, as a drag there is: a few pages more make no
// difference. A double click in a word longer than the text a click reads (4 KB) selects as much of
// it as that.
TEST_F(TextViewTest, APointFarOffIsTakenAFewPagesOff)
{
    SetText(view_.get(), ManyLines().repeated(4));
    const int page = view_->height();
    const std::int64_t fourPages = view_->PositionAtPoint({30, 5 * page});
    EXPECT_GT(fourPages, view_->PositionAtPoint({30, 4 * page}));
    EXPECT_EQ(view_->PositionAtPoint({30, 7 * page}), fourPages);
    EXPECT_EQ(view_->PositionAtPoint({30, 10 * page}), fourPages);

    SetText(view_.get(), QString(10000, u'x'));
    view_->Control().ScrollLines(100);
    const QPoint at = view_->CharacterRect(view_->Control().TopStart()).center();
    DoubleClick(view_.get(), at);
    const qsizetype selected = view_->SelectedText().size();
    EXPECT_GE(selected, 4096);
    EXPECT_LE(selected, 4096 + 100);
}

// A character's rectangle asked for beyond either end of the text is that of the nearest end.
TEST_F(TextViewTest, ACharacterBeyondTheTextIsAtItsNearestEnd)
{
    SetText(view_.get(), QStringLiteral("one two\n中文"));
    const std::int64_t end = view_->Text().Size();
    EXPECT_EQ(view_->CharacterRect(end + 1), view_->CharacterRect(end));
    EXPECT_EQ(view_->CharacterRect(end + 100), view_->CharacterRect(end));
    EXPECT_EQ(view_->CharacterRect(-3), view_->CharacterRect(0));
}
