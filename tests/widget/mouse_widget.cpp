#include "support/TextBoxes.h"

#include <QMimeData>
#include <QStyleHints>

namespace {

// The widget that takes a box's mouse: the text edit's viewport, or the view itself.
QWidget *MouseTarget(QWidget *box)
{
    if (auto *old = qobject_cast<QPlainTextEdit *>(box))
        return old->viewport();
    return box;
}

QPoint InTarget(QWidget *box, QPoint point)
{
    return point - (MouseTarget(box) == box ? QPoint() : MouseTarget(box)->pos());
}

void Send(QWidget *box, QEvent::Type type, QPoint point, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = MouseTarget(box);
    const QPointF at = InTarget(box, point);
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

// A press and a release of the left button, Count times at the same place, as the window
// system reports them: the second press of a pair is a double click.
void Clicks(QWidget *box, QPoint point, int count, bool holdLast = false)
{
    for (int i = 0; i < count; ++i) {
        Send(box, i % 2 == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, point,
             Qt::LeftButton);
        if (i + 1 < count || !holdLast)
            Send(box, QEvent::MouseButtonRelease, point, Qt::NoButton);
    }
}

class MouseTest : public TextViewTest
{
};

struct MouseCase
{
    const char *name;
    std::function<void(QWidget *)> script;
};

class MouseScriptTest : public TextViewTest, public testing::WithParamInterface<MouseCase>
{
};

// Clicks, double and triple clicks, and dragging after them, select what the text edit selects.
TEST_P(MouseScriptTest, SelectsWhatTheTextEditSelects)
{
    std::vector<QString> selections;
    Run([&](QWidget *box) {
        SetText(box, QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa "
                                    "lambda\nsecond paragraph here"));
        GetParam().script(box);
        selections.push_back(SelectionOf(box));
    });
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(selections[1].toStdString(), selections[0].toStdString());
    EXPECT_FALSE(selections[1].isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, MouseScriptTest,
    testing::Values(
        MouseCase{"DoubleClickSelectsAWord",
                  [](QWidget *b) {
                      Clicks(b, {40, 12}, 2);
                  }},
        MouseCase{"TripleClickSelectsALine",
                  [](QWidget *b) {
                      Clicks(b, {40, 12}, 3);
                  }},
        MouseCase{"DoubleClickThenDragByWords",
                  [](QWidget *b) {
                      Clicks(b, {40, 12}, 2, true);
                      Send(b, QEvent::MouseMove, {100, 25}, Qt::LeftButton);
                      Send(b, QEvent::MouseButtonRelease, {100, 25}, Qt::NoButton);
                  }},
        MouseCase{"DoubleClickThenDragBackByWords",
                  [](QWidget *b) {
                      Clicks(b, {120, 25}, 2, true);
                      Send(b, QEvent::MouseMove, {30, 12}, Qt::LeftButton);
                      Send(b, QEvent::MouseButtonRelease, {30, 12}, Qt::NoButton);
                  }},
        MouseCase{"TripleClickThenDragBackByParagraphs",
                  [](QWidget *b) {
                      Clicks(b, {40, 80}, 3, true);
                      Send(b, QEvent::MouseMove, {30, 12}, Qt::LeftButton);
                      Send(b, QEvent::MouseButtonRelease, {30, 12}, Qt::NoButton);
                  }},
        MouseCase{
            "ShiftClickExtends",
            [](QWidget *b) {
                Clicks(b, {20, 12}, 1);
                Send(b, QEvent::MouseButtonPress, {100, 38}, Qt::LeftButton, Qt::ShiftModifier);
                Send(b, QEvent::MouseButtonRelease, {100, 38}, Qt::NoButton, Qt::ShiftModifier);
            }}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// Text dropped from another program goes in where it is dropped.
TEST_F(MouseTest, TakesTextDroppedFromAnotherProgram)
{
    view_->SetPlainText(QStringLiteral("alpha gamma"));
    QMimeData data;
    data.setText(QStringLiteral("beta "));
    const QPoint at = view_->CharacterRect(6).center() - QPoint(2, 0);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.get(), &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view_.get(), &drop);
    EXPECT_EQ(view_->PlainText(), QStringLiteral("alpha beta gamma"));
    EXPECT_EQ(view_->SelectedText(), QStringLiteral("beta "));
}

// Holding the button below the box scrolls the text on and the selection with it, until the
// end; the further past the edge, the more lines each step.
TEST_F(MouseTest, HoldingPastTheEdgeScrollsTheSelection)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    view_->SetPlainText(text + QStringLiteral("last"));
    view_->setFocus();
    Send(view_.get(), QEvent::MouseButtonPress, {3, 10}, Qt::LeftButton);
    Send(view_.get(), QEvent::MouseMove, {150, 100}, Qt::LeftButton);
    const QString first = view_->VisibleLines().front();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view_->VisibleLines().front() != first; }));
    Send(view_.get(), QEvent::MouseMove, {150, 200}, Qt::LeftButton);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return view_->VisibleLines().back() == QStringLiteral("last"); }));
    Send(view_.get(), QEvent::MouseButtonRelease, {150, 200}, Qt::NoButton);
    EXPECT_TRUE(view_->SelectedText().startsWith(QStringLiteral("line 0\nline 1\n")));
    EXPECT_TRUE(view_->SelectedText().endsWith(QStringLiteral("line 199\nlast")));
    EXPECT_LT(TTextInput::AutoScrollLines(5), TTextInput::AutoScrollLines(80));
    EXPECT_LT(TTextInput::AutoScrollLines(-80), TTextInput::AutoScrollLines(-5));
}

// Held above the top, the text scrolls back to its start, the selection with it; each step goes
// as many lines as the distance past the edge asks for.
TEST_F(MouseTest, HoldingAboveTheTopScrollsBackByTheDistance)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    view_->SetPlainText(text + QStringLiteral("last"));
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    const auto topLine = [&] { return view_->VisibleLines().front().mid(5).toInt(); };
    const int top = topLine();
    ASSERT_GT(top, 100);
    const int past = 100;
    Send(view_.get(), QEvent::MouseButtonPress, {60, 40}, Qt::LeftButton);
    Send(view_.get(), QEvent::MouseMove, {3, view_->contentsRect().top() - past}, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return topLine() != top; }));
    EXPECT_GE(top - topLine(), -TTextInput::AutoScrollLines(-past));
    EXPECT_TRUE(QTest::qWaitFor([&] { return topLine() == 0; }));
    Send(view_.get(), QEvent::MouseButtonRelease, {3, -past}, Qt::NoButton);
    EXPECT_TRUE(view_->SelectedText().startsWith(QStringLiteral("line 0\nline 1\n")))
        << view_->SelectedText().left(40).toStdString();
}

} // namespace
