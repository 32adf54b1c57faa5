// A line far into a paragraph longer than the box wraps at once: the lines before it are wrapped
// while every window stays painted and answering, with a progress window once that takes as
// long as a load may, and the lines come out as if they had been wrapped at once.

#include "support/FormFixture.h"
#include "support/TextBoxes.h"

#include "textbox/TextLoader.h"
#include "widgets/ProgressDialog.h"

#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Several times what the box wraps without waiting, and one the breaker measures slowly (a digit
// in every few words sends each line through the break rules of the characters round it), so
// that the wait is not over before it is looked at, however quick the machine.
const QString &LongParagraph()
{
    static const QString text = QStringLiteral("ab 1 cd ").repeated(768 * 1024);
    return text;
}

// What a wait showed, and what the test did while it stood.
struct TWaitSeen
{
    bool shown = false;
    QString title;
    bool cancelOffered = false;
    QStringList linesMeanwhile;
};

struct WaitCase
{
    const char *name;
    // What the box is asked to do; the caret is at the text's start before it.
    std::function<void(TTextView &)> act;
    // What the test does while the progress window stands, if anything but let it be, and the
    // same done after the act to a box that waits for nothing.
    std::function<void(TTextView &, TProgressDialog &)> meanwhile;
    std::function<void(TTextView &)> afterwards;
    bool cancellable;
    bool cancelled;
};

void PrintTo(const WaitCase &Case, std::ostream *Out)
{
    *Out << Case.name;
}

class LongWrapTest : public TextViewTest, public testing::WithParamInterface<WaitCase>
{
protected:
    void SetUp() override
    {
        TextViewTest::SetUp();
        LoadOptions().ProgressDelay = 0ms;
    }
    void TearDown() override { LoadOptions().ProgressDelay = TLoadOptions::DefaultProgressDelay; }

    // The same done to a box that wraps everything at once, as the box did before it waited.
    QStringList AtOnce(const QRect &Geometry)
    {
        TTextView view;
        view.Control().Listener.LongWrap = nullptr;
        view.setFont(view_->font());
        view.setGeometry(Geometry);
        view.show();
        view.SetPlainText(LongParagraph());
        GetParam().act(view);
        if (GetParam().afterwards)
            GetParam().afterwards(view);
        return view.VisibleLines();
    }
};

TEST_P(LongWrapTest, WrapsWithTheWindowAnswering)
{
    TTextView &view = *view_;
    const QRect geometry = view.geometry();
    view.SetPlainText(LongParagraph());
    view.setFocus();
    const QStringList before = view.VisibleLines();
    TWaitSeen seen;
    WhenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<TProgressDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        seen.shown = true;
        seen.title = dialog->windowTitle();
        seen.cancelOffered = dialog->findChild<QPushButton *>("cancel")->isVisible();
        // The box paints meanwhile, with the lines it had.
        view.repaint();
        seen.linesMeanwhile = view.VisibleLines();
        if (GetParam().meanwhile)
            GetParam().meanwhile(view, *dialog);
    });
    GetParam().act(view);
    // A size taken after the wait is taken at the next turn of the event loop.
    QTest::qWait(20);

    EXPECT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "Laying out");
    EXPECT_EQ(seen.cancelOffered, GetParam().cancellable);
    EXPECT_EQ(seen.linesMeanwhile, before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    if (GetParam().cancelled) {
        EXPECT_EQ(view.CaretPosition(), 0);
        EXPECT_EQ(view.VisibleLines(), before);
    } else {
        EXPECT_EQ(view.VisibleLines(), AtOnce(geometry));
    }
}

void Wider(TTextView &view)
{
    view.resize(view.width() + 40, view.height());
    // Far into the paragraph the new width's lines are found on threads, the old ones shown
    // meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.Control().Layout().Preparing(); }, 60000));
    QTest::qWait(20);
}

const auto ctrlEnd = [](TTextView &view) {
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
};

INSTANTIATE_TEST_SUITE_P(
    Ways, LongWrapTest,
    testing::Values(WaitCase{"CtrlEnd", ctrlEnd, nullptr, nullptr, true, false},
                    WaitCase{"CtrlEndCancelled", ctrlEnd,
                             [](TTextView &, TProgressDialog &dialog) {
                                 dialog.findChild<QPushButton *>("cancel")->click();
                             },
                             nullptr, true, true},
                    // A paste cannot be taken back half-way: the wait offers no Cancel.
                    WaitCase{"PasteOfALongParagraph",
                             [](TTextView &view) {
                                 QGuiApplication::clipboard()->setText(LongParagraph());
                                 QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
                             },
                             nullptr, nullptr, false, false},
                    // A new size while waiting is taken once the wait is over.
                    WaitCase{"ResizedMeanwhile", ctrlEnd,
                             [](TTextView &view, TProgressDialog &) { Wider(view); }, Wider, true,
                             false}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// While a paste's lines are waited for, the window still answers the input method and the
// screen reader; their questions about the lines near the caret, not known yet, are refused
// politely, never answered by wrapping the paragraph on the spot.
TEST_F(TextViewTest, QuestionsDuringAWaitWrapNothing)
{
    LoadOptions().ProgressDelay = 0ms;
    TTextView &view = *view_;
    QWidget &widget = view; // as the input method asks
    view.setFocus();
    QGuiApplication::clipboard()->setText(LongParagraph());
    std::int64_t unwrappedBefore = -1;
    std::int64_t unwrappedAfter = -1;
    QVariant cursorRectangle, surroundingText;
    QRect characterRect;
    int lineStart = 0, lineEnd = 0;
    WhenModalOpens([&](QWidget *modal) {
        ASSERT_NE(qobject_cast<TProgressDialog *>(modal), nullptr);
        TLineLayout &layout = view.Control().Layout();
        const std::int64_t caret = view.CaretPosition();
        unwrappedBefore = layout.Unwrapped(caret);
        cursorRectangle = widget.inputMethodQuery(Qt::ImCursorRectangle);
        surroundingText = widget.inputMethodQuery(Qt::ImSurroundingText);
        QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(&view);
        QAccessibleTextInterface *text = reader->textInterface();
        const int offset = text->cursorPosition();
        characterRect = text->characterRect(offset);
        text->textAtOffset(offset, QAccessible::LineBoundary, &lineStart, &lineEnd);
        unwrappedAfter = layout.Unwrapped(caret);
    });
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    LoadOptions().ProgressDelay = TLoadOptions::DefaultProgressDelay;

    EXPECT_GE(unwrappedBefore, TTextControl::LongWrapBytes);
    EXPECT_GE(unwrappedAfter, unwrappedBefore - TTextControl::LongWrapBytes)
        << "the questions wrapped " << unwrappedBefore - unwrappedAfter << " bytes";
    EXPECT_FALSE(cursorRectangle.isValid());
    EXPECT_FALSE(surroundingText.isValid());
    EXPECT_FALSE(characterRect.isValid());
    EXPECT_EQ(lineStart, lineEnd);
    // Once the lines are there, the same questions are answered.
    EXPECT_TRUE(widget.inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());
}

// During a wait, a question about a place a whole megabyte past the last line start known is
// refused, and one a byte nearer is answered: no more than that is ever wrapped on the spot. The
// paragraph is one the breaker measures slowly (a digit in every few words sends each line
// through the break rules of the characters round it), so that the threads are still at it
// when the questions come, however many cores there are.
TEST_F(TextViewTest, DuringAWaitQuestionsAreRefusedFromAMegabyteOn)
{
    LoadOptions().ProgressDelay = 0ms;
    TTextView &view = *view_;
    view.setFocus();
    view.SetPlainText(QStringLiteral("ab 1 cd ").repeated(384 * 1024));
    QRect atThreshold, nearer;
    std::int64_t unwrapped = 0;
    WhenModalOpens([&](QWidget *) {
        TLineLayout &layout = view.Control().Layout();
        const std::int64_t end = view.Text().Size();
        unwrapped = layout.Unwrapped(end);
        const std::int64_t known = end - unwrapped;
        QAccessibleTextInterface *text =
            QAccessible::queryAccessibleInterface(&view)->textInterface();
        // The paragraph is ASCII: offsets are bytes.
        atThreshold = text->characterRect(int(known + TTextControl::LongWrapBytes));
        nearer = text->characterRect(int(known + TTextControl::LongWrapBytes - 1));
    });
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    LoadOptions().ProgressDelay = TLoadOptions::DefaultProgressDelay;
    ASSERT_GT(unwrapped, TTextControl::LongWrapBytes) << "the wait was over";
    EXPECT_FALSE(atThreshold.isValid());
    EXPECT_TRUE(nearer.isValid());
}

} // namespace
