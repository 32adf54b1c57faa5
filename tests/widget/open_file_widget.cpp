#include "FormFixture.h"

#include "components/DialogPlacement.h"
#include "components/Exceptions.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>

namespace {

// What the open dialog showed while it was open.
struct Shown
{
    std::string title;
    std::string folder;
    std::string field;
    std::string filter;
    QPoint place;
    TBounds expectedPlace;
};

class OpenFileTest : public FormTest
{
protected:
    QString File(const QString &name, const QByteArray &bytes)
    {
        QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QString Path(const QString &name) const { return dir_.filePath(name); }

    // Presses Button1, notes what the dialog shows, then lets Leave close it.
    Shown PressOpen(std::function<void(QFileDialog *)> Leave)
    {
        Shown shown;
        WhenModalOpens([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_NE(dialog, nullptr) << "not Qt's own file dialog";
            shown.title = dialog->windowTitle().toStdString();
            shown.folder = dialog->directory().absolutePath().toStdString();
            shown.field = NameField(dialog)->text().toStdString();
            shown.filter =
                dialog->findChild<QComboBox *>("fileTypeCombo")->currentText().toStdString();
            const QRect frame = dialog->frameGeometry();
            const QRect free = Window()->screen()->availableGeometry();
            shown.place = frame.topLeft();
            shown.expectedPlace = DialogPlace({free.x(), free.y(), free.width(), free.height()},
                                              frame.width(), frame.height());
            Leave(dialog);
        });
        Form1->Button1->Click();
        return shown;
    }

    static QLineEdit *NameField(QFileDialog *dialog)
    {
        return dialog->findChild<QLineEdit *>("fileNameEdit");
    }

    // Types the path into the name field and presses Enter, as a user does.
    static std::function<void(QFileDialog *)> Confirm(const QString &path)
    {
        return [path](QFileDialog *dialog) {
            QLineEdit *field = NameField(dialog);
            // Qt's offscreen platform does not activate a new window by itself, as a window
            // manager would; typing goes to the focused field only in the active window.
            dialog->activateWindow();
            if (!QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }))
                ADD_FAILURE() << "the dialog did not become active";
            field->selectAll();
            QTest::keyClicks(field, path);
            QTest::keyClick(field, Qt::Key_Return);
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog did not take " << path.toStdString();
                dialog->reject();
            }
        };
    }

    std::string FileName() const { return Form1->OpenDialog1->FileName(); }

    QTemporaryDir dir_;
};

std::string Bytes(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

TEST_F(OpenFileTest, LoadsTheConfirmedFileAndOffersItAgain)
{
    QTest::keyClicks(Memo(), "typed");
    const QString path = File("a %s.txt", "one\ntwo\r\nthree\r\n\rfour");

    const Shown first = PressOpen(Confirm(path));

    EXPECT_EQ(first.title, "Open");
    EXPECT_EQ(first.folder, QDir::currentPath().toStdString());
    EXPECT_EQ(first.field, "");
    EXPECT_EQ(first.filter, "純文字檔");
    EXPECT_EQ(first.place, QPoint(first.expectedPlace.Left, first.expectedPlace.Top));
    EXPECT_EQ(FileName(), Bytes(path));
    EXPECT_EQ(Memo()->toPlainText().toStdString(), "one\ntwo\nthree\n\nfour");

    const Shown second = PressOpen([](QFileDialog *dialog) { dialog->reject(); });
    EXPECT_EQ(second.folder, dir_.path().toStdString());
    EXPECT_EQ(second.field, "a %s.txt");
}

struct LeaveCase
{
    const char *name;
    std::function<void(QFileDialog *)> leave;
};

class LeaveOpenDialogTest : public OpenFileTest, public testing::WithParamInterface<LeaveCase>
{
};

TEST_P(LeaveOpenDialogTest, ChangesNothing)
{
    const QString path = File("first.txt", "first");
    PressOpen(Confirm(path));
    QTest::keyClicks(Memo(), "edited "); // the caret stands at the start of a loaded text

    // Wander off before leaving: none of it is kept.
    PressOpen([](QFileDialog *dialog) {
        dialog->setDirectory(QDir::rootPath());
        NameField(dialog)->setText(QStringLiteral("other.txt"));
        GetParam().leave(dialog);
    });

    EXPECT_EQ(Memo()->toPlainText().toStdString(), "edited first");
    EXPECT_EQ(FileName(), Bytes(path));
    const Shown next = PressOpen([](QFileDialog *dialog) { dialog->reject(); });
    EXPECT_EQ(next.folder, dir_.path().toStdString());
    EXPECT_EQ(next.field, "first.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeaveOpenDialogTest,
    testing::Values(LeaveCase{"Cancel",
                              [](QFileDialog *dialog) {
                                  for (QPushButton *button : dialog->findChildren<QPushButton *>())
                                      if (button->text() == QStringLiteral("Cancel"))
                                          return button->click();
                                  ADD_FAILURE() << "no Cancel button";
                                  dialog->reject();
                              }},
                    LeaveCase{"Escape",
                              [](QFileDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
                    LeaveCase{"CloseButton", [](QFileDialog *dialog) { dialog->close(); }}),
    [](const auto &info) { return std::string(info.param.name); });

class FailedLoadTest : public OpenFileTest, public testing::WithParamInterface<const char *>
{
};

// A missing file, or a file in a missing folder: the dialog takes the name, the load fails, the
// box keeps its text, and the name is offered again.
TEST_P(FailedLoadTest, ReportsThePathAndOffersItAgain)
{
    QTest::keyClicks(Memo(), "kept");
    const QString path = Path(QString::fromUtf8(GetParam()));
    std::string caption;
    std::string text;
    PressOpen([&](QFileDialog *dialog) {
        WhenModalOpens([&](QWidget *box) {
            caption = box->windowTitle().toStdString();
            text = qobject_cast<QMessageBox *>(box)->text().toStdString();
            box->close();
        });
        Confirm(path)(dialog);
    });

    EXPECT_EQ(caption, Application->Title());
    EXPECT_EQ(text, "Cannot open file " + path.toStdString() + ".");
    EXPECT_EQ(Memo()->toPlainText().toStdString(), "kept");
    EXPECT_EQ(FileName(), Bytes(path));

    std::string offered;
    PressOpen([&](QFileDialog *dialog) {
        offered = dialog->selectedFiles().join(QLatin1Char('|')).toStdString();
        dialog->reject();
    });
    EXPECT_EQ(offered, path.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Names, FailedLoadTest,
                         testing::Values("missing %s.txt", "no folder/%n/name"));

struct ShowCase
{
    const char *name;
    QByteArray bytes;
    QString shown;
};

class ShowTextTest : public OpenFileTest, public testing::WithParamInterface<ShowCase>
{
};

TEST_P(ShowTextTest, ShowsTheFilesCharacters)
{
    QTest::keyClicks(Memo(), "before");
    Form1->Memo1->Lines->LoadFromFile(Bytes(File("text", GetParam().bytes)));
    EXPECT_EQ(Memo()->toPlainText().toStdString(), GetParam().shown.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ShowTextTest,
    testing::Values(
        ShowCase{"Empty", "", ""},
        ShowCase{"Big5", "\xa4\xe5\xa6\x72\r\n\xb6\x7d", QStringLiteral("文字\n開")},
        ShowCase{"Utf8WithByteOrderMark", "\xef\xbb\xbf\xe6\x96\x87\xe5\xad\x97\n",
                 QStringLiteral("文字\n")},
        ShowCase{"Utf16StopsAtItsFirstNul",
                 QByteArray("\xff\xfe"
                            "a\0b\0",
                            6),
                 QStringLiteral("\uFFFD\uFFFDa")},
        ShowCase{"UndecodableBytesKeepTheLine",
                 "a\xff"
                 "b\n",
                 QStringLiteral("a\uFFFDb\n")},
        // A line break right after a lead byte is the second byte of a character, not a break.
        ShowCase{"LeadByteBeforeCrOrLf", "a\xa4\rb\xa4\nc\xa4\r\n",
                 QStringLiteral("a\uFFFDb\uFFFDc\uFFFD\n")},
        ShowCase{"NulEndsTheText", QByteArray("one\ntwo\0three", 13), QStringLiteral("one\ntwo")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(OpenFileTest, ATextOverTheCapacityIsRefusedAndTheBoxKept)
{
    EXPECT_EQ(Form1->Memo1->Capacity(), TMemo::MaxCapacity);
    QTest::keyClicks(Memo(), "kept");
    // The same limit, made small: a file of two gigabytes would cost the test its disk.
    Form1->Memo1->SetCapacity(1 << 20);
    const QString fits = File("fits.txt", QByteArray(1 << 20, 'x'));
    const QString over = File("over.txt", QByteArray((1 << 20) + 1, 'x'));
    EXPECT_THROW(Form1->Memo1->Lines->LoadFromFile(Bytes(over)), EMemoCapacityError);
    EXPECT_EQ(Memo()->toPlainText().toStdString(), "kept");
    Form1->Memo1->Lines->LoadFromFile(Bytes(fits));
    EXPECT_EQ(Memo()->toPlainText().size(), 1 << 20);
}

} // namespace
