#include "XPeers.h"
#include "XServer.h"

#include "support/ErrorBoxReader.h"
#include "support/FormFixture.h"
#include "support/TextBoxes.h"

#include "core/TextBuffer.h"
#include "textbox/TextLoader.h"
#include "widgets/ProgressDialog.h"
#include "widgets/ThreadJob.h"
#include "xselection/XSelections.h"

#include <QMessageBox>
#include <QTimer>

// Drops from other programs on the display, by the drag-and-drop protocol of X: their bytes read
// over the program's own X connection, as a paste's are.

namespace {

using namespace std::chrono_literals;

TOwnerAnswer Incremental(std::vector<QByteArray> pieces, bool endless = false)
{
    TOwnerAnswer answer;
    answer.Way = TOwnerAnswer::TWay::Incremental;
    answer.Pieces = std::move(pieces);
    answer.Endless = endless;
    return answer;
}

TOwnerAnswer DiesAfterIncr()
{
    TOwnerAnswer answer;
    answer.Way = TOwnerAnswer::TWay::DieAfterIncr;
    return answer;
}

class DropX11Test : public testing::Test
{
protected:
    void SetUp() override
    {
        view_->setGeometry(100, 100, 300, 120);
        view_->show();
        view_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        SetText(view_.get(), QStringLiteral("alpha gamma"));
    }

    void TearDown() override
    {
        EXPECT_TRUE(QTest::qWaitFor([] { return RunningJobs() == 0; }));
        XOptions() = {};
        LoadOptions().ProgressDelay = TLoadOptions::DefaultProgressDelay;
    }

    // Drags the source's offer onto the box at its sixth character, drops it, and waits for the
    // drag's end.
    void DragAndDrop(TDragSource &Source)
    {
        const QPoint at = view_->CharacterRect(6).center() - QPoint(2, 0);
        Source.Drag(xcb_window_t(view_->winId()), view_->mapToGlobal(at));
        // A source gone hears no end of its drop: the read of it is over once no job runs.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return Source.Ended() || (Source.Gone() && RunningJobs() == 0); }, 15000));
    }

    std::unique_ptr<TTextView> view_ = std::make_unique<TTextView>();
    const TErrorBoxReader errors_;
};

// A drop from another program and what it does to the box: the offer's types, the source's
// answers, and the room left in the box if it is held short.
struct TDropCase
{
    const char *Name;
    QStringList Types;
    TTestOwner::TAnswers Answers;
    QString Dropped; // none: refused, the box as it was
    QString Message = {};
    std::int64_t Room = -1;
};

void PrintTo(const TDropCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class DropFromAnotherProgramTest : public DropX11Test, public testing::WithParamInterface<TDropCase>
{
};

// The text goes in where it is dropped and is selected, the source told that it was copied;
// a drop that brings no text, or would not fit, leaves the box as it was, the source told that
// it was refused, and nothing read is held after.
TEST_P(DropFromAnotherProgramTest, TakesItsTextAsAPasteWould)
{
    const TDropCase &c = GetParam();
    // Long past the test's wait: a read that waits for a source gone fails it.
    XOptions().ReadTimeout = 60s;
    if (c.Room >= 0)
        view_->SetCapacity(view_->Text().Size() + c.Room);
    const std::size_t held = TTextBuffer::HeldBytes();
    TDragSource source(c.Types, c.Answers);
    DragAndDrop(source);
    EXPECT_TRUE(source.Accepted());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !c.Message.isEmpty() == !errors_.Shown().isEmpty(); }, 3000));
    EXPECT_EQ(errors_.Shown(), c.Message);
    if (c.Dropped.isNull()) {
        EXPECT_FALSE(source.DropTaken());
        EXPECT_EQ(view_->PlainText(), QStringLiteral("alpha gamma"));
        EXPECT_FALSE(view_->Control().CanUndo());
    } else {
        EXPECT_TRUE(source.DropTaken());
        // Read once, by the program's own X connection, not again by the toolkit's.
        EXPECT_EQ(source.Asked("UTF8_STRING"), 1);
        EXPECT_EQ(source.Asked("STRING"), 0);
        EXPECT_EQ(source.Action(), QStringLiteral("XdndActionCopy"));
        EXPECT_EQ(view_->PlainText(), "alpha " + c.Dropped + "gamma");
        EXPECT_EQ(view_->SelectedText(), c.Dropped);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return TTextBuffer::HeldBytes() <= held; }));
}

const QByteArray MiB(1 << 20, 'x');

INSTANTIATE_TEST_SUITE_P(
    Sources, DropFromAnotherProgramTest,
    testing::Values(
        TDropCase{"Text", {"UTF8_STRING"}, [](const QString &) { return Data("beta "); }, "beta "},
        TDropCase{"Chinese",
                  {"STRING", "UTF8_STRING"},
                  [](const QString &target) {
                      return target == "STRING" ? Data("?? ") : Data("\xE4\xB8\xAD ");
                  },
                  QString::fromUtf8("\xE4\xB8\xAD ")},
        TDropCase{"InPieces",
                  {"UTF8_STRING"},
                  [](const QString &) {
                      return Incremental({MiB, MiB, "y "});
                  },
                  QString::fromLatin1(MiB + MiB + "y ")},
        TDropCase{"AtomsForText",
                  {"UTF8_STRING"},
                  [](const QString &) { return Data(QByteArray("\1\0\0\0", 4), "ATOM", 32); },
                  {}},
        TDropCase{"SourceDiesAfterIncr",
                  {"UTF8_STRING"},
                  [](const QString &) { return DiesAfterIncr(); },
                  {}},
        TDropCase{"EndlessPastTheCapacity",
                  {"UTF8_STRING"},
                  [](const QString &) { return Incremental({MiB}, true); },
                  {},
                  QStringLiteral("Text exceeds memo capacity."),
                  4 << 20}),
    [](const auto &testCase) { return std::string(testCase.param.Name); });

// Another program's drag that offers addresses (a file manager's, a link's) is refused from its
// names alone: telling its text from its addresses would read both on the window's thread,
// from a program that may never answer.
TEST_F(DropX11Test, ADragOfAddressesIsRefusedWithoutReadingIt)
{
    TOwnerAnswer silent;
    silent.Way = TOwnerAnswer::TWay::Silent;
    TDragSource source({"text/uri-list", "UTF8_STRING"},
                       [silent](const QString &) { return silent; });
    DragAndDrop(source);
    EXPECT_FALSE(source.Accepted());
    EXPECT_EQ(source.Asked("text/uri-list"), 0);
    EXPECT_EQ(source.Asked("UTF8_STRING"), 0);
    EXPECT_EQ(view_->PlainText(), QStringLiteral("alpha gamma"));
}

// While a drop's bytes are read the window answers, with the progress window; its Cancel
// refuses the drop and leaves the box as it was.
TEST_F(DropX11Test, ADropBeingReadCanBeCancelled)
{
    LoadOptions().ProgressDelay = 0ms;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    XOptions().BeforePiece = [released](std::uint64_t) { released.wait(); };
    TDragSource source({"UTF8_STRING"}, [](const QString &) { return Incremental({MiB}, true); });
    QString title;
    WhenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<TProgressDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        dialog->findChild<QPushButton *>("cancel")->click();
        release.set_value();
    });
    DragAndDrop(source);
    EXPECT_EQ(title, QStringLiteral("Pasting"));
    EXPECT_TRUE(source.Accepted());
    EXPECT_FALSE(source.DropTaken());
    EXPECT_EQ(view_->PlainText(), QStringLiteral("alpha gamma"));
    EXPECT_TRUE(errors_.Shown().isEmpty());
}

} // namespace
