#include "support/FormFixture.h"

#include "core/Exceptions.h"

#include <QClipboard>
#include <QMessageBox>

#include <new>
#include <stdexcept>

struct ErrorCase
{
    std::function<void()> raise;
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
        Memo()->grabMouse();
        GetParam().raise();
    };
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QString copied;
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
