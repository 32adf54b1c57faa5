#include "support/TextBoxes.h"

#include "textbox/TextInput.h"

#include <QMimeData>
#include <QUrl>

namespace {

struct ActionCase
{
    const char *name;
    // True when the drag started in the box itself.
    bool own;
    Qt::KeyboardModifiers held;
    Qt::DropActions possible;
    Qt::DropAction expected;
};

class DropActionTest : public testing::TestWithParam<ActionCase>
{
};

// A drag within the box moves unless Ctrl asks for a copy; a text from another program is
// copied unless Shift asks for a move, as the desktop has it.
TEST_P(DropActionTest, FollowsTheDesktopsConvention)
{
    const ActionCase &c = GetParam();
    EXPECT_EQ(TTextInput::DropAction(c.own, c.held, c.possible), c.expected);
}

const Qt::DropActions either = Qt::CopyAction | Qt::MoveAction;

// What the source allows outweighs the keys: with Shift held, a source that only copies still
// gives a copy. If it allows neither copy nor move, the result is IgnoreAction.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropActionTest,
    testing::Values(
        ActionCase{"OwnMoves", true, none, either, Qt::MoveAction},
        ActionCase{"OwnWithShiftMoves", true, shift, either, Qt::MoveAction},
        ActionCase{"OwnWithCtrlCopies", true, ctrl, either, Qt::CopyAction},
        ActionCase{"OtherCopies", false, none, either, Qt::CopyAction},
        ActionCase{"OtherWithShiftMoves", false, shift, either, Qt::MoveAction},
        ActionCase{"OtherWithCtrlCopies", false, ctrl, either, Qt::CopyAction},
        ActionCase{"OtherWithCtrlShiftCopies", false, ctrlShift, either, Qt::CopyAction},
        ActionCase{"OtherThatOnlyMoves", false, none, Qt::MoveAction, Qt::MoveAction},
        ActionCase{"OtherThatOnlyCopies", false, shift, Qt::CopyAction, Qt::CopyAction},
        ActionCase{"OtherThatOnlyLinks", false, none, Qt::LinkAction, Qt::IgnoreAction}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// A program the text is dragged from: it offers Data with the actions it allows, proposes a
// move as a drag source does by default, and hears which action the drop took.
struct TDragSource
{
    Qt::DropActions Allowed = either;
    Qt::KeyboardModifiers Held = Qt::NoModifier;
    bool Entered = false;
    bool Moved = false;
    Qt::DropAction Given = Qt::IgnoreAction;

    void DragOnto(QWidget *box, const QMimeData &data, QPoint at)
    {
        QWidget *target = box;
        if (auto *old = qobject_cast<QPlainTextEdit *>(box)) {
            // The toolkit's edit takes drops on its viewport, so the point is shifted from the
            // box's coordinates to the viewport's: with the viewport at (1, 1), (50, 10) becomes
            // (49, 9).
            target = old->viewport();
            at -= target->pos();
        }
        QDragEnterEvent enter(at, Allowed, &data, Qt::LeftButton, Held);
        // The event starts out as a move, so a copy reported at the end must have been chosen by
        // the box.
        enter.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(target, &enter);
        Entered = enter.isAccepted();
        QDragMoveEvent move(at, Allowed, &data, Qt::LeftButton, Held);
        move.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(target, &move);
        Moved = move.isAccepted();
        // Sent even if the enter or move was refused, so the drop handler has to refuse unwanted
        // data by itself.
        QDropEvent drop(at, Allowed, &data, Qt::LeftButton, Held);
        drop.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(target, &drop);
        // A refused event may still carry the preset move, so its action counts only when the drop
        // was accepted.
        Given = drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }
};

struct DropCase
{
    const char *name;
    QString text;     // none when empty
    QList<QUrl> urls; // none when empty
    Qt::KeyboardModifiers held;
    Qt::DropAction expected; // none: refused
};

class DropTest : public TextViewTest, public testing::WithParamInterface<DropCase>
{
};

// A text from another program goes in where the text edit puts it, taken as the desktop's
// convention has it; files and addresses alone are refused, with nothing inserted.
TEST_P(DropTest, TakesTextAndRefusesFiles)
{
    const DropCase &c = GetParam();
    QMimeData data;
    if (!c.text.isEmpty())
        data.setText(c.text);
    if (!c.urls.isEmpty())
        data.setUrls(c.urls);
    QString texts[2];
    TDragSource source;
    for (QWidget *box : Boxes())
        SetText(box, QStringLiteral("alpha gamma"));
    // Character 6 of "alpha gamma" is the "g". Two pixels left of its centre lies in its left
    // half, so the nearest caret position is before it, and "beta " should give "alpha beta
    // gamma". The boxes need their text first, as the place depends on it.
    const QPoint at = view_->CharacterRect(6).center() - QPoint(2, 0);
    for (QWidget *box : Boxes()) {
        // A fresh source for each box keeps replies from carrying over. After the loop it holds
        // those of the last box only.
        source = TDragSource{either, c.held};
        source.DragOnto(box, data, at);
        // The comparison serves as the index: 1 for the tested view, 0 for the other box.
        texts[box == view_.get()] = TextOf(box);
    }
    const bool taken = c.expected != Qt::IgnoreAction;
    EXPECT_EQ(source.Entered, taken);
    EXPECT_EQ(source.Moved, taken);
    EXPECT_EQ(source.Given, c.expected);
    if (taken) {
        EXPECT_EQ(texts[1].toStdString(), texts[0].toStdString());
        // The dropped text is left selected.
        EXPECT_EQ(view_->SelectedText(), c.text);
    } else {
        EXPECT_EQ(texts[1], QStringLiteral("alpha gamma"));
        // A refused drop must not leave an empty undo step behind either.
        EXPECT_FALSE(view_->Control().CanUndo());
    }
}

const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/dropme.txt"));
const QUrl link(QStringLiteral("https://example.org/page"));

INSTANTIATE_TEST_SUITE_P(
    Cases, DropTest,
    testing::Values(
        DropCase{"TextIsCopied", QStringLiteral("beta "), {}, none, Qt::CopyAction},
        DropCase{"TextWithShiftIsMoved", QStringLiteral("beta "), {}, shift, Qt::MoveAction},
        DropCase{"TextWithCtrlIsCopied", QStringLiteral("beta "), {}, ctrl, Qt::CopyAction},
        DropCase{"TextBesideAnAddress", QStringLiteral("see this "), {link}, none, Qt::CopyAction},
        DropCase{"AFileAlone", {}, {file}, none, Qt::IgnoreAction},
        DropCase{"AFileWithItsAddressAsText", file.toString(), {file}, none, Qt::IgnoreAction},
        DropCase{"AFileWithItsPathAsText", file.toLocalFile(), {file}, shift, Qt::IgnoreAction},
        DropCase{"TwoFiles",
                 file.toString() + QStringLiteral("\r\n") + link.toString() +
                     QStringLiteral("\r\n"),
                 {file, link},
                 none,
                 Qt::IgnoreAction},
        DropCase{"ALink", link.toString(), {link}, none, Qt::IgnoreAction},
        DropCase{"NothingAtAll", {}, {}, none, Qt::IgnoreAction}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// The toolkit hands every drag from another program over in the same offer: a drop refused once,
// a file's, leaves the next drag to be judged as the first, whether the refused one left or not.
TEST_F(TextViewTest, ARefusedDropLeavesTheNextToBeJudgedAnew)
{
    for (const bool leaves : {false, true}) {
        SetText(view_.get(), QStringLiteral("alpha gamma"));
        const QPoint at = view_->CharacterRect(6).center() - QPoint(2, 0);
        QMimeData offer;
        offer.setUrls({file});
        TDragSource refused;
        refused.DragOnto(view_.get(), offer, at);
        EXPECT_FALSE(refused.Entered);
        if (leaves) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(view_.get(), &leave);
        }
        offer.clear();
        offer.setText(QStringLiteral("beta "));
        TDragSource taken;
        taken.DragOnto(view_.get(), offer, at);
        EXPECT_TRUE(taken.Entered);
        EXPECT_EQ(taken.Given, Qt::CopyAction);
        EXPECT_EQ(view_->PlainText(), QStringLiteral("alpha beta gamma"));
    }
}

} // namespace
