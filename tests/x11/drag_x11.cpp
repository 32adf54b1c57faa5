// A selection dragged to a new place within the box, as on a real display: the toolkit's drag
// runs its own loop, which the offscreen platform has none of.

#include "support/TextBoxes.h"

#include <QTimer>

namespace {

// The widget that takes a box's mouse: the text edit's viewport, or the view itself.
QWidget *MouseTarget(QWidget *box)
{
    if (auto *old = qobject_cast<QPlainTextEdit *>(box))
        return old->viewport();
    return box;
}

// Counts what a widget hears of the pointer: the drag's moves over it, and the release, which
// the toolkit's drag sends on to the widget once its loop is over.
class TPointerEvents : public QObject
{
public:
    explicit TPointerEvents(QWidget *target) { target->installEventFilter(this); }
    int DragMoves = 0;
    bool Released = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::DragMove)
            ++DragMoves;
        else if (event->type() == QEvent::MouseButtonRelease)
            Released = true;
        return false;
    }
};

// Presses on the selection at From, drags it to To and lets go there, Held down all along. The
// drag's own loop runs inside the move that starts it: the rest comes from a timer, each step
// once the box has heard the one before.
void DragSelection(QWidget *box, QPoint from, QPoint to, Qt::KeyboardModifiers held)
{
    QWidget *target = MouseTarget(box);
    from = target->mapFrom(box, from);
    to = target->mapFrom(box, to);
    TPointerEvents heard(target);
    QTimer::singleShot(0, [&] {
        QTest::mouseMove(target, to - QPoint(1, 0));
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard.DragMoves >= 1; }));
        // The next move goes out only once the box has answered the last one.
        QTest::mouseMove(target, to);
        EXPECT_TRUE(QTest::qWaitFor([&] { return heard.DragMoves >= 2; }));
        QTest::mouseRelease(target, Qt::LeftButton, held, to);
    });
    QTest::mousePress(target, Qt::LeftButton, held, from);
    QTest::mouseMove(target, from + QPoint(QApplication::startDragDistance() + 2, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return heard.Released; }));
}

struct DragCase
{
    const char *name;
    int selectWords; // Ctrl+Right before the selection, then one word selected
    std::int64_t from;
    std::int64_t to; // characters, where the drag starts and ends
    Qt::KeyboardModifiers held;
};

class DragX11 : public testing::TestWithParam<DragCase>
{
};

// Moved or copied within the box, the text dropped is left as the text edit leaves it: nothing
// selected, the caret where it was dropped.
TEST_P(DragX11, LeavesTheDroppedTextAsTheTextEdit)
{
    const DragCase &c = GetParam();
    auto old = OldEditor();
    TTextView view;
    const QString text = QStringLiteral("alpha beta gamma delta");
    view.SetPlainText(text);
    std::string left[2];
    int x = 50;
    for (QWidget *box : std::initializer_list<QWidget *>{old.get(), &view}) {
        box->setFont(ToQFont(TFont()));
        box->setGeometry(x, 50, 185, 89);
        x += 300;
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    }
    // Points found in the view, which lays the text out as the text edit.
    const QPoint from = view.CharacterRect(c.from).center();
    const QPoint to = view.CharacterRect(c.to).center() + QPoint(1, 0);
    for (QWidget *box : std::initializer_list<QWidget *>{old.get(), &view}) {
        box->activateWindow();
        box->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        SetText(box, text);
        for (int i = 0; i < c.selectWords; ++i)
            QTest::keyClick(box, Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        DragSelection(box, from, to, c.held);
        left[box == &view] = TextOf(box).toStdString() + " " + std::to_string(CaretOf(box)) + " [" +
                             SelectionOf(box).toStdString() + "]";
    }
    EXPECT_EQ(left[1], left[0]);
}

INSTANTIATE_TEST_SUITE_P(Drags, DragX11,
                         testing::Values(DragCase{"MovedOn", 1, 7, 18, Qt::NoModifier},
                                         DragCase{"MovedBack", 2, 13, 2, Qt::NoModifier},
                                         DragCase{"CopiedOn", 1, 7, 18, Qt::ControlModifier},
                                         DragCase{"CopiedBack", 2, 13, 2, Qt::ControlModifier}),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace
