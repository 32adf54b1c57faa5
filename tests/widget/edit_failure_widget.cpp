#include "support/ErrorBoxReader.h"
#include "support/FailingAllocation.h"
#include "support/FormFixture.h"
#include "support/TextBoxes.h"

#include "components/Memo.h"
#include "core/Exceptions.h"

#include <QAccessible>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <new>

namespace {

// Everything an edit may change, as the user, undo and a screen reader see it.
struct TBoxState
{
    std::string Bytes;
    std::int64_t Caret = 0;
    std::int64_t Anchor = 0;
    std::optional<TTextChange> NextUndo;
    std::optional<TTextChange> NextRedo;
    int Characters = 0;
    QString Read;
    std::vector<QString> Lines;

    bool operator==(const TBoxState &) const = default;
};

TBoxState StateOf(TTextView &view)
{
    TTextControl &control = view.Control();
    TBoxState state;
    state.Bytes = control.Text().Bytes(0, control.Text().Size());
    state.Caret = control.Caret();
    state.Anchor = control.Anchor();
    state.NextUndo = control.Document().NextUndo();
    state.NextRedo = control.Document().NextRedo();
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(&view)->textInterface();
    state.Characters = text->characterCount();
    state.Read = text->text(0, state.Characters);
    for (const QString &line : LinesOf(&view))
        state.Lines.push_back(line);
    return state;
}

void PrintTo(const TBoxState &state, std::ostream *out)
{
    *out << '"' << state.Bytes << "\" caret " << state.Caret << " anchor " << state.Anchor
         << " undo " << state.NextUndo.has_value() << " redo " << state.NextRedo.has_value()
         << " characters " << state.Characters;
}

struct TEditCase
{
    const char *Name;
    std::function<void(TTextView &)> Edit;
    std::int64_t SelectFrom = 10;
    std::int64_t SelectTo = 14;
    // The edits before it, for one that joins their undo step.
    std::function<void(TTextView &)> Before;
};

class EditFailureTest : public testing::TestWithParam<TEditCase>
{
protected:
    void SetUp() override
    {
        // A screen reader listens: the edits' news are made too.
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    void TearDown() override
    {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    }

    // A new box, with no room kept from before, holding a text with an undo step and a redo
    // step, and a selection.
    void Prepare()
    {
        view_ = std::make_unique<TTextView>();
        view_->setFont(ToQFont(TFont()));
        view_->setGeometry(100, 100, 185, 89);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->SetPlainText(QStringLiteral("one two\nthree 中文 four\nfive six seven"));
        view_->SetSelection(4, 4);
        view_->InsertText(QStringLiteral("and "));
        view_->InsertText(QStringLiteral("more "));
        view_->Undo();
        view_->SetSelection(GetParam().SelectFrom, GetParam().SelectTo);
        if (GetParam().Before)
            GetParam().Before(*view_);
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted\ntext"));
    }

    std::unique_ptr<TTextView> view_;
};

// Each edit, made to run out of memory at each of its allocations in turn, either happens whole
// or leaves everything as it was and throws; run without failing, it changes the text.
TEST_P(EditFailureTest, HappensWholeOrNotAtAll)
{
    Prepare();
    const TBoxState unedited = StateOf(*view_);
    GetParam().Edit(*view_);
    const TBoxState edited = StateOf(*view_);
    ASSERT_NE(edited, unedited) << "the edit must change something";
    int failures = 0;
    for (long count = 0;; ++count) {
        Prepare();
        const TBoxState before = StateOf(*view_);
        bool threw = false;
        FailAllocation(count);
        try {
            GetParam().Edit(*view_);
        } catch (const std::bad_alloc &) {
            threw = true;
        }
        const bool failed = StopFailingAllocations();
        if (!failed) {
            ASSERT_FALSE(threw);
            EXPECT_EQ(StateOf(*view_), edited);
            break;
        }
        ++failures;
        const TBoxState after = StateOf(*view_);
        if (threw)
            EXPECT_EQ(after, before) << "allocation " << count;
        else
            EXPECT_EQ(after, edited) << "allocation " << count;
    }
    EXPECT_GT(failures, 0);
}

using TEdit = std::function<void(TTextView &)>;

TEditCase Case(const char *name, TEdit edit, std::int64_t from = 10, std::int64_t to = 14,
               TEdit before = {})
{
    return {name, std::move(edit), from, to, std::move(before)};
}

void TypeX(TTextView &view)
{
    view.Control().Type(QStringLiteral("x"));
}

void Backspace(TTextView &view)
{
    view.Control().DeleteBackward(false);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditFailureTest,
    testing::Values(
        Case("Typing", TypeX),
        Case("Enter",
             [](TTextView &view) { view.Control().Type(QStringLiteral("\n"), TEditKind::Other); }),
        Case("Backspace", Backspace), Case("TypingOnFromTyping", TypeX, 4, 4, TypeX),
        Case("BackspaceOnFromBackspace", Backspace, 6, 6, Backspace),
        Case(
            "DeleteAWord", [](TTextView &view) { view.Control().DeleteForward(true); }, 4, 4),
        Case("Paste", [](TTextView &view) { view.Paste(); }),
        Case("Cut", [](TTextView &view) { view.Cut(); }),
        Case("DropMove", [](TTextView &view) { view.Control().MoveText(10, 14, 0); }),
        Case("Undo", [](TTextView &view) { view.Undo(); }),
        Case("Redo", [](TTextView &view) { view.Redo(); })),
    [](const testing::TestParamInfo<TEditCase> &testCase) { return testCase.param.Name; });

// Out of memory in the middle of a key's edit, the user sees the error box, and the box is as
// it was.
TEST_F(FormTest, AnEditOutOfMemoryShowsTheErrorAndChangesNothing)
{
    TTextView *memo = Memo();
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("typed"));
    const TBoxState before = StateOf(*memo);
    // The edit's first allocation after the view was told of it fails.
    const auto changing = memo->Control().Listener.TextChanging;
    memo->Control().Listener.TextChanging = [changing](std::int64_t from, std::int64_t to) {
        changing(from, to);
        FailAllocation(0);
    };
    QString shown;
    bool failed = false;
    WhenModalOpens([&](QWidget *modal) {
        failed = StopFailingAllocations();
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    QTest::keyClick(memo, Qt::Key_X);
    StopFailingAllocations();
    EXPECT_TRUE(failed);
    EXPECT_EQ(shown, QStringLiteral("Out of memory."));
    memo->Control().Listener.TextChanging = changing;
    EXPECT_EQ(StateOf(*memo), before);
}

// The box holds at most its capacity: typing past it inserts nothing and beeps; a paste or an
// input method's text that would not fit is refused whole with the error box; an edit that
// does not make the text longer always goes in.
struct TCapacityCase
{
    const char *Name;
    std::int64_t Room; // the capacity less the text's bytes
    std::function<void(TTextView *)> Edit;
    bool Fits;
};

class CapacityTest : public FormTest, public testing::WithParamInterface<TCapacityCase>
{
};

TEST_P(CapacityTest, TakesWhatFitsAndRefusesTheRestWhole)
{
    TTextView *memo = Memo();
    memo->setFocus();
    const std::string text = "one two";
    Form1->Memo1->SetCapacity(text.size() +
                              std::size_t(std::max<std::int64_t>(0, GetParam().Room)));
    memo->SetPlainText(QString::fromStdString(GetParam().Room < 0 ? text + "!" : text));
    memo->SetSelection(3, 3);
    int beeps = 0;
    memo->Control().Listener.Beep = [&beeps] { ++beeps; };
    const TBoxState before = StateOf(*memo);
    const bool typed = std::string(GetParam().Name).starts_with("Typing");
    // Any error box is read and closed, so that one that should not open fails the test only.
    const TErrorBoxReader errors;
    GetParam().Edit(memo);
    if (GetParam().Fits) {
        EXPECT_NE(StateOf(*memo), before);
        EXPECT_EQ(beeps, 0);
        EXPECT_TRUE(errors.Shown().isEmpty());
    } else {
        EXPECT_EQ(StateOf(*memo), before);
        EXPECT_EQ(beeps, typed ? 1 : 0);
        EXPECT_EQ(errors.Shown(),
                  typed ? QString() : QStringLiteral("Text exceeds memo capacity."));
    }
}

void Commit(TTextView *memo, const QString &text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(memo, &event);
}

void PasteOf(TTextView *memo, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
}

// The box's own copy of "one" pasted where the caret was: it goes back in as the pieces it was.
void PasteOwnCopy(TTextView *memo)
{
    const std::int64_t caret = memo->CaretPosition();
    memo->SetSelection(0, 3);
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    memo->SetSelection(caret, caret);
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
}

// Another box's text dropped after "one".
void DropOf(TTextView *memo, const QString &text)
{
    QMimeData data;
    data.setText(text);
    const QPoint at = memo->CharacterRect(3).center() - QPoint(2, 0);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(memo, &drop);
    // A drop's error is told once the toolkit's drop is over.
    QCoreApplication::sendPostedEvents();
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CapacityTest,
    testing::Values(
        TCapacityCase{"TypingWithRoomForOne", 1,
                      [](TTextView *memo) { QTest::keyClick(memo, Qt::Key_X); }, true},
        TCapacityCase{"TypingAtCapacity", 0,
                      [](TTextView *memo) { QTest::keyClick(memo, Qt::Key_X); }, false},
        TCapacityCase{"TypingEnterAtCapacity", 0,
                      [](TTextView *memo) { QTest::keyClick(memo, Qt::Key_Return); }, false},
        TCapacityCase{"TypingOverASelectionAtCapacity", 0,
                      [](TTextView *memo) {
                          memo->SetSelection(3, 4);
                          QTest::keyClick(memo, Qt::Key_X);
                      },
                      true},
        TCapacityCase{"BackspacePastCapacity", -1,
                      [](TTextView *memo) { QTest::keyClick(memo, Qt::Key_Backspace); }, true},
        TCapacityCase{"TypingPastCapacity", -1,
                      [](TTextView *memo) { QTest::keyClick(memo, Qt::Key_X); }, false},
        TCapacityCase{"PasteThatFits", 4, [](TTextView *memo) { PasteOf(memo, "a\nb"); }, true},
        TCapacityCase{"PasteOneByteTooLong", 3, [](TTextView *memo) { PasteOf(memo, "a\nb"); },
                      false},
        TCapacityCase{"OwnCopyThatFits", 3, PasteOwnCopy, true},
        TCapacityCase{"OwnCopyOneByteTooLong", 2, PasteOwnCopy, false},
        TCapacityCase{"DropThatFits", 4, [](TTextView *memo) { DropOf(memo, "a\nb"); }, true},
        TCapacityCase{"DropOneByteTooLong", 3, [](TTextView *memo) { DropOf(memo, "a\nb"); },
                      false},
        TCapacityCase{"InputMethodTextThatFits", 3,
                      [](TTextView *memo) { Commit(memo, QStringLiteral("輸")); }, true},
        TCapacityCase{"InputMethodTextOneByteTooLong", 5,
                      [](TTextView *memo) { Commit(memo, QStringLiteral("輸入")); }, false}),
    [](const testing::TestParamInfo<TCapacityCase> &testCase) { return testCase.param.Name; });

} // namespace
