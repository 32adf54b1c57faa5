// A line far into a paragraph longer than the box wraps at once: the lines before it are wrapped
// while every window stays painted and answering, with a progress window once that takes as
// long as a load may, and the lines come out as if they had been wrapped at once.

#include "FormFixture.h"
#include "TextBoxes.h"

#include "textbox/TextLoader.h"
#include "widgets/ProgressDialog.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Several times what the box wraps without waiting.
const QString &LongParagraph()
{
    static const QString text = QStringLiteral("abcdefg ").repeated(768 * 1024);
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

} // namespace
