#include "support/FormFixture.h"

#include "components/MessageDialog.h"
#include "widgets/MessageBox.h"

#include <QClipboard>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

namespace {

const char question[] = "\xac\x4f\xa7\x5f\xbd\x54\xa9\x77\xb5\xb2\xa7\xf4?"; // 是否確定結束?

// The label must match exactly, mnemonic ampersand included: "Yes" does not find "&Yes". Without a
// match the result is null.
QAbstractButton *ButtonWithText(QMessageBox *box, const char *text)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == QLatin1String(text))
            return button;
    return nullptr;
}

// Lets every event posted so far run, a termination request included.
void RunPostedEvents()
{
    bool reached = false;
    // A queued call joins the event queue behind what is already posted there, so once it has run,
    // the earlier events have been delivered.
    QMetaObject::invokeMethod(
        qApp, [&] { reached = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reached; }));
}

struct AnswerCase
{
    // Becomes part of the test's name, so it must be unique in the suite and hold only letters,
    // digits and underscores.
    const char *name;
    std::function<void(QMessageBox *)> answer;
    TModalResult result;
};

class AnswerTest : public FormTest, public testing::WithParamInterface<AnswerCase>
{
};

} // namespace

TEST_P(AnswerTest, GivesTheResultOfTheKeyOrButton)
{
    WhenModalOpens([](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        GetParam().answer(box);
    });
    EXPECT_EQ(MessageDlg(question, mtConfirmation, {mbYes, mbNo}, 0), GetParam().result);
}

// An access key reaches the box only once it is the active window: on a loaded machine the
// box may show before it is made active, or the main window's own activation, asked for before
// the box showed, may come after the box's and take it back. (Its native window may say it is
// active meanwhile.)
const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return [=](QMessageBox *box) {
        box->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([box] { return box->isActiveWindow(); }));
        QTest::keyClick(box, key, modifiers);
    };
};

// Escape counts as No, but closing the box gives mrCancel, which neither button gives.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    testing::Values(
        AnswerCase{"YesButton", [](QMessageBox *b) { ButtonWithText(b, "&Yes")->click(); }, mrYes},
        AnswerCase{"NoButton", [](QMessageBox *b) { ButtonWithText(b, "&No")->click(); }, mrNo},
        AnswerCase{"Enter", press(Qt::Key_Return), mrYes},
        AnswerCase{"Escape", press(Qt::Key_Escape), mrNo}, AnswerCase{"Y", press(Qt::Key_Y), mrYes},
        AnswerCase{"AltY", press(Qt::Key_Y, Qt::AltModifier), mrYes},
        AnswerCase{"N", press(Qt::Key_N), mrNo},
        AnswerCase{"AltN", press(Qt::Key_N, Qt::AltModifier), mrNo},
        // Its own close button, or Alt+F4, which the window manager turns into a close request.
        AnswerCase{"Closed", [](QMessageBox *b) { b->close(); }, mrCancel}),
    [](const testing::TestParamInfo<AnswerCase> &testCase) { return testCase.param.name; });

TEST_F(FormTest, ClosingAsksAndOnlyYesEndsTheProgram)
{
    ASSERT_FALSE(Application->Terminated());
    std::vector<TCloseAction> presets;
    // Wraps FormClose to record the action the form proposes before FormClose can change it.
    Form1->OnClose = [&](TObject *Sender, TCloseAction &Action) {
        presets.push_back(Action);
        Form1->FormClose(Sender, Action);
    };
    QTest::keyClicks(Memo(), "typed");

    // Copies of what the box showed, to be compared once Close has returned and the box is no
    // longer open.
    struct Shown
    {
        QString caption, text, copied;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        QRect frame;
    } shown;
    WhenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        shown.caption = box->windowTitle();
        shown.text = box->text();
        shown.icon = box->icon();
        QList<QAbstractButton *> buttons = box->buttons();
        // Sorted by horizontal position, so that the comparison below checks the order the user
        // sees from left to right.
        std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
        for (QAbstractButton *button : buttons)
            shown.buttons << button->text();
        shown.frame = box->frameGeometry();
        // The copy comes before the N key, which answers the box and closes it.
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        shown.copied = QGuiApplication::clipboard()->text();
        QTest::keyClick(box, Qt::Key_N);
    });
    Form1->Close();
    // A termination request may only be posted, so checking at once could miss it.
    RunPostedEvents();

    EXPECT_EQ(shown.caption, QStringLiteral("Confirm"));
    EXPECT_EQ(shown.text, QStringLiteral("是否確定結束?"));
    EXPECT_EQ(shown.icon, QMessageBox::Question);
    EXPECT_EQ(shown.buttons, QStringList({"&Yes", "&No"}));
    EXPECT_EQ(shown.copied, MessageBoxClipboardText("Confirm", shown.text, shown.buttons));
    const QRect free = Window()->screen()->availableGeometry();
    EXPECT_EQ(shown.frame,
              QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, shown.frame.size(), free));
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(Window()->isVisible());
    EXPECT_EQ(Memo()->PlainText(), QStringLiteral("typed"));

    // It asks again each time.
    WhenModalOpens([](QWidget *modal) { modal->close(); });
    Form1->Close();
    RunPostedEvents();
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(Window()->isVisible());

    WhenModalOpens([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Return); });
    Form1->Close();
    EXPECT_TRUE(QTest::qWaitFor([] { return Application->Terminated(); }));
    // One entry for each of the three Close calls, each starting from caHide whatever the earlier
    // answers were.
    EXPECT_EQ(presets, std::vector<TCloseAction>(3, caHide));

    // The request ended no loop, as none ran; clear it so that the next dialogs run.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}
