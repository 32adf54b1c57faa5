#include "support/FormFixture.h"

#include "core/Exceptions.h"
#include "widgets/MessageBox.h"

#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>

#include <new>
#include <stdexcept>

struct ErrorCase
{
    std::function<void()> raise;
    // The whole text of the box, compared exactly: a message that already ends with a stop must
    // not gain a second one.
    const char *shown;
};

class ErrorReportTest : public FormTest, public testing::WithParamInterface<ErrorCase>
{
};

TEST_P(ErrorReportTest, ShowsTheMessageAndTheProgramGoesOn)
{
    Memo()->SetPlainText(QStringLiteral("typed"));
    Form1->Button1->OnClick = [this](TObject *) {
        Memo()->AppendPlainText(QStringLiteral("changed"));
        // Gives the later mouseGrabber() check something to find: a grab left by the failed
        // handler must be gone afterwards.
        Memo()->grabMouse();
        GetParam().raise();
    };
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QString copied;
    // Set up before the click, since the box is to open, be read and be closed before Click()
    // returns.
    WhenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = int(box->buttons().size());
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        box->button(QMessageBox::Ok)->click();
    });

    Form1->Button1->Click();

    EXPECT_EQ(caption, QString::fromStdString(Application->Title()));
    EXPECT_EQ(text, QString::fromUtf8(GetParam().shown));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
    // Looks for the two lines inside the copied text, which may hold more than them.
    EXPECT_TRUE(copied.contains(caption + "\n") && copied.contains(text + "\n"))
        << copied.toStdString();
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_TRUE(Window()->isVisible());
    // Nothing is rolled back.
    EXPECT_EQ(Memo()->PlainText(), QStringLiteral("typed\nchanged"));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorReportTest,
    testing::Values(ErrorCase{[] { throw EFOpenError("/no/such <b>file</b> 100%s"); },
                              "Cannot open file /no/such <b>file</b> 100%s."},
                    ErrorCase{[] { throw EMemoCapacityError(); }, "Text exceeds memo capacity."},
                    ErrorCase{[] { throw std::bad_alloc(); }, "Out of memory."},
                    ErrorCase{[] { throw std::runtime_error("ends with a stop."); },
                              "ends with a stop."},
                    ErrorCase{[] { throw 42; }, "Unknown error."}));

TEST_F(FormTest, SilentAbortShowsNothing)
{
    bool boxShown = false;
    QTimer guard; // closes a box, should one wrongly open
    // Runs from the box's own event loop, so a wrong box fails the test instead of hanging it.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            boxShown = true;
            modal->close();
        }
    });
    guard.start(50);
    Form1->Button2->OnClick = [&](TObject *) { throw EAbort(); };
    Form1->Button2->Click();
    EXPECT_FALSE(boxShown);
    EXPECT_TRUE(Window()->isVisible());
}

// The message is shown whole: a short one on one line, a long one wrapped about as wide as the
// stock box wraps it, and one taller than the monitor in a view that scrolls, the box on the
// monitor.
TEST_F(FormTest, TheErrorBoxShowsItsWholeMessage)
{
    QString sentence;
    for (int i = 0; i < 40; ++i)
        sentence += QStringLiteral("word%1 ").arg(i);
    QString tall = sentence + "\n"; // and as wide as the room
    for (int i = 0; i < 200; ++i)
        tall += QStringLiteral("line %1\n").arg(i);
    for (const QString &message :
         {QStringLiteral("Cannot open file /tmp/a.txt."), sentence + ".", tall + "end."}) {
        SCOPED_TRACE(message.left(20).toStdString());
        QTextEdit *view = nullptr;
        QSize documentSize;
        QSize shown;
        int width = 0;
        bool scrolls = false;
        QRect frame;
        WhenModalOpens([&](QWidget *modal) {
            view = modal->findChild<QTextEdit *>(QStringLiteral("messageText"));
            ASSERT_NE(view, nullptr);
            documentSize = view->document()->size().toSize();
            shown = view->viewport()->size();
            width = view->width();
            scrolls = view->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
            frame = modal->frameGeometry();
            qobject_cast<QDialog *>(modal)->reject();
        });
        ShowErrorBox("Project1", message.toStdString());
        QMessageBox stock(QMessageBox::Critical, QStringLiteral("Project1"), message,
                          QMessageBox::Ok, Window());
        stock.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&stock));
        QLabel *label = nullptr;
        for (QLabel *child : stock.findChildren<QLabel *>())
            if (child->text() == message)
                label = child;
        ASSERT_NE(label, nullptr);
        const QFontMetrics metrics(label->font());
        EXPECT_LE(documentSize.width(), shown.width());
        EXPECT_TRUE(Window()->screen()->availableGeometry().contains(frame));
        // A long line wraps, as in the stock box, at half the monitor's width but no narrower
        // than 480 pixels; a scroll bar takes its room from the text.
        const int free = Window()->screen()->availableGeometry().width();
        if (message == tall + "end.") {
            EXPECT_TRUE(scrolls);
            EXPECT_GT(documentSize.height(), shown.height());
            EXPECT_EQ(width, std::max(480, free / 2));
            continue;
        }
        EXPECT_FALSE(scrolls);
        EXPECT_LE(documentSize.height(), shown.height());
        if (message == sentence + ".") {
            EXPECT_LT(label->width(), metrics.horizontalAdvance(message));
            EXPECT_EQ(shown.width(), std::max(480, free / 2));
            EXPECT_GT(documentSize.height(), 2 * metrics.lineSpacing());
        } else {
            EXPECT_LT(documentSize.height(), 2 * metrics.lineSpacing()); // one line
        }
    }
}
