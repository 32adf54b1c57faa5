#include "support/OpenDialogDriver.h"

#include "core/Exceptions.h"
#include "widgets/DialogPlacement.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

namespace {

// What the open dialog showed while it was open.
struct Shown
{
    std::string title;
    std::string folder;
    std::string field;
    std::string filter;
    std::string current; // the entry current in the list
    bool modal = false;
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

    // Presses Button1, notes what the dialog shows once its folder is read, then lets Leave
    // close it.
    Shown PressOpen(std::function<void(const TOpenDialogDriver &)> Leave)
    {
        Shown shown;
        WhenModalOpens([&](QWidget *modal) {
            const TOpenDialogDriver driver(modal);
            TFileDialog *dialog = driver.Dialog();
            ASSERT_NE(dialog, nullptr) << "not the layer's open dialog";
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->Listed(); }, 10000));
            shown.title = dialog->windowTitle().toStdString();
            shown.folder = dialog->Folder();
            shown.field = driver.NameField()->text().toStdString();
            shown.filter =
                dialog->findChild<QComboBox *>("fileTypeCombo")->currentText().toStdString();
            shown.current = driver.List()->currentIndex().data().toString().toStdString();
            shown.modal = dialog->windowModality() == Qt::ApplicationModal;
            const QRect frame = dialog->frameGeometry();
            const QRect free = Window()->screen()->availableGeometry();
            shown.place = frame.topLeft();
            shown.expectedPlace = DialogPlace({free.x(), free.y(), free.width(), free.height()},
                                              frame.width(), frame.height());
            Leave(driver);
        });
        Form1->Button1->Click();
        return shown;
    }

    static void Cancel(const TOpenDialogDriver &driver) { driver.Dialog()->reject(); }

    // Types the path into the name field and presses Enter, as a user does.
    static std::function<void(const TOpenDialogDriver &)> Confirm(const QString &path)
    {
        return [path](const TOpenDialogDriver &driver) {
            driver.Type(path);
            driver.ExpectClosed(path.toStdString());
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
    EXPECT_TRUE(first.modal);
    EXPECT_EQ(first.place, QPoint(first.expectedPlace.Left, first.expectedPlace.Top));
    EXPECT_EQ(FileName(), Bytes(path));
    EXPECT_EQ(Memo()->PlainText().toStdString(), "one\ntwo\nthree\n\nfour");

    const Shown second = PressOpen(Cancel);
    EXPECT_EQ(second.folder, dir_.path().toStdString());
    EXPECT_EQ(second.field, "a %s.txt");
    EXPECT_EQ(second.current, "a %s.txt");
}

struct LeaveCase
{
    const char *name;
    std::function<void(const TOpenDialogDriver &)> leave;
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
    PressOpen([](const TOpenDialogDriver &driver) {
        auto *places = driver.Dialog()->findChild<QListWidget *>("placesList");
        QListWidgetItem *root = places->item(1);
        QTest::mouseClick(places->viewport(), Qt::LeftButton, {},
                          places->visualItemRect(root).center());
        driver.WaitListed("/");
        driver.NameField()->setText(QStringLiteral("other.txt"));
        GetParam().leave(driver);
        driver.ExpectClosed("the way out");
    });

    EXPECT_EQ(Memo()->PlainText().toStdString(), "edited first");
    EXPECT_EQ(FileName(), Bytes(path));
    const Shown next = PressOpen(Cancel);
    EXPECT_EQ(next.folder, dir_.path().toStdString());
    EXPECT_EQ(next.field, "first.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeaveOpenDialogTest,
    testing::Values(
        LeaveCase{"Cancel",
                  [](const TOpenDialogDriver &driver) {
                      driver.Dialog()->findChild<QPushButton *>("cancelButton")->click();
                  }},
        LeaveCase{"Escape",
                  [](const TOpenDialogDriver &driver) {
                      QTest::keyClick(driver.NameField(), Qt::Key_Escape);
                  }},
        LeaveCase{"CloseButton",
                  [](const TOpenDialogDriver &driver) { driver.Dialog()->close(); }}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

class FailedLoadTest : public OpenFileTest, public testing::WithParamInterface<const char *>
{
};

// A missing file, or a file in a missing folder: the dialog takes the name, the load fails, the
// box keeps its text, and the name is offered again: confirmed unchanged, it is the same path.
TEST_P(FailedLoadTest, ReportsThePathAndOffersItAgain)
{
    QTest::keyClicks(Memo(), "kept");
    const QString path = Path(QString::fromUtf8(GetParam()));
    std::string caption;
    std::string text;
    PressOpen([&](const TOpenDialogDriver &driver) {
        WhenModalOpens([&](QWidget *box) {
            caption = box->windowTitle().toStdString();
            text = qobject_cast<QMessageBox *>(box)->text().toStdString();
            box->close();
        });
        Confirm(path)(driver);
    });

    EXPECT_EQ(caption, Application->Title());
    EXPECT_EQ(text, "Cannot open file " + path.toStdString() + ".");
    EXPECT_EQ(Memo()->PlainText().toStdString(), "kept");
    EXPECT_EQ(FileName(), Bytes(path));

    const Shown again = PressOpen([&](const TOpenDialogDriver &driver) {
        WhenModalOpens([](QWidget *box) { box->close(); });
        QTest::keyClick(driver.NameField(), Qt::Key_Return);
        driver.ExpectClosed("the name offered");
    });
    EXPECT_EQ(again.folder, dir_.path().toStdString());
    EXPECT_EQ(again.field, GetParam());
    EXPECT_EQ(FileName(), Bytes(path));
}

INSTANTIATE_TEST_SUITE_P(Names, FailedLoadTest,
                         testing::Values("missing %s.txt", "no folder/%n/name"));

// A folder's name confirmed opens the folder, and a name typed there is taken in it.
TEST_F(OpenFileTest, AFolderNameConfirmedOpensTheFolder)
{
    QDir(dir_.path()).mkdir(QStringLiteral("sub"));
    File("sub/in.txt", "inside");
    PressOpen([&](const TOpenDialogDriver &driver) {
        driver.Type(dir_.path());
        driver.WaitListed(Bytes(dir_.path()));
        EXPECT_EQ(driver.NameField()->text(), QString());
        EXPECT_TRUE(driver.Dialog()->isVisible());
        driver.Type(QStringLiteral("sub"));
        driver.WaitListed(Bytes(Path(QStringLiteral("sub"))));
        Confirm(QStringLiteral("in.txt"))(driver);
    });
    EXPECT_EQ(FileName(), Bytes(Path(QStringLiteral("sub/in.txt"))));
    EXPECT_EQ(Memo()->PlainText().toStdString(), "inside");
}

// An error box that opens meanwhile is noted and closed.
class TErrorBoxes
{
public:
    TErrorBoxes()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                texts_.push_back(box->text().toStdString());
                box->close();
            }
        });
        timer_.start(10);
    }
    const std::vector<std::string> &Texts() const { return texts_; }

private:
    QTimer timer_;
    std::vector<std::string> texts_;
};

// A name confirmed when it named nothing and made a folder since: confirmed again, it opens
// the folder.
TEST_F(OpenFileTest, ANameThatBecameAFolderOpensAsOne)
{
    const TErrorBoxes errors;
    const QString path = Path(QStringLiteral("later"));
    PressOpen(Confirm(path));
    ASSERT_EQ(errors.Texts(), std::vector<std::string>{"Cannot open file " + Bytes(path) + "."});
    QDir(dir_.path()).mkdir(QStringLiteral("later"));
    File("later/in.txt", "inside");
    PressOpen([&](const TOpenDialogDriver &driver) {
        QTest::keyClick(driver.NameField(), Qt::Key_Return);
        if (driver.WaitListed(Bytes(path)))
            Confirm(QStringLiteral("in.txt"))(driver);
        else
            Cancel(driver);
    });
    EXPECT_EQ(errors.Texts().size(), 1u);
    EXPECT_EQ(FileName(), Bytes(Path(QStringLiteral("later/in.txt"))));
    EXPECT_EQ(Memo()->PlainText().toStdString(), "inside");
}

// The folder of the name confirmed last, there but unreadable: the dialog opens in it and says
// why it shows nothing, rather than passing it over for the folder above.
TEST_F(OpenFileTest, AFolderThatCannotBeReadSaysWhy)
{
    const TErrorBoxes errors;
    ASSERT_EQ(symlink("loop", Bytes(Path(QStringLiteral("loop"))).c_str()), 0);
    PressOpen(Confirm(Path(QStringLiteral("loop/x.txt"))));
    ASSERT_EQ(errors.Texts().size(), 1u);
    std::string status;
    const Shown shown = PressOpen([&](const TOpenDialogDriver &driver) {
        status = driver.Dialog()->findChild<QLabel *>("statusLabel")->text().toStdString();
        EXPECT_TRUE(driver.Shown().isEmpty());
        Cancel(driver);
    });
    EXPECT_EQ(shown.folder, Bytes(Path(QStringLiteral("loop"))));
    EXPECT_EQ(status, "This folder cannot be read: too many levels of symbolic links.");
}

// A name picked in the list and then taken to another folder is a name typed there.
TEST_F(OpenFileTest, ANamePickedThenTakenUpIsTakenInTheFolderAbove)
{
    const TErrorBoxes errors;
    QDir(dir_.path()).mkdir(QStringLiteral("sub"));
    File("sub/in.txt", "inside");
    PressOpen([&](const TOpenDialogDriver &driver) {
        driver.Type(Path(QStringLiteral("sub")));
        driver.WaitListed(Bytes(Path(QStringLiteral("sub"))));
        const QModelIndex entry = driver.List()->model()->index(0, 0);
        QTest::mouseClick(driver.List()->viewport(), Qt::LeftButton, {},
                          driver.List()->visualRect(entry).center());
        EXPECT_EQ(driver.NameField()->text(), QStringLiteral("in.txt"));
        QTest::keyClick(driver.NameField(), Qt::Key_Up, Qt::AltModifier);
        driver.WaitListed(Bytes(dir_.path()));
        QTest::keyClick(driver.NameField(), Qt::Key_Return);
        driver.ExpectClosed("the name in the folder above");
    });
    EXPECT_EQ(FileName(), Bytes(Path(QStringLiteral("in.txt"))));
    EXPECT_EQ(errors.Texts(),
              std::vector<std::string>{"Cannot open file " + Bytes(Path(QStringLiteral("in.txt"))) +
                                       "."});
}

// Backspace in the list at the root goes nowhere: the root stays listed, its entry picked.
TEST_F(OpenFileTest, BackspaceAtTheRootStays)
{
    PressOpen([&](const TOpenDialogDriver &driver) {
        driver.Type(QStringLiteral("/"));
        driver.WaitListed("/");
        QAbstractItemModel *model = driver.List()->model();
        ASSERT_GE(model->rowCount(), 2);
        const QModelIndex entry = model->index(1, 0);
        const QString name = entry.data().toString();
        QTest::mouseClick(driver.List()->viewport(), Qt::LeftButton, {},
                          driver.List()->visualRect(entry).center());
        QTest::keyClick(driver.List(), Qt::Key_Backspace);
        QTest::qWait(50);
        driver.WaitListed("/");
        EXPECT_EQ(driver.List()->currentIndex().data().toString(), name);
        Cancel(driver);
    });
}

class LongNameTest : public OpenFileTest, public testing::WithParamInterface<int>
{
};

// Names the system refuses, a part over 255 bytes or a path of any length, reach the load,
// which says it cannot open them; the error box keeps within the screen, its OK button on it.
TEST_P(LongNameTest, IsReportedInABoxThatFitsTheScreen)
{
    QString path = dir_.path();
    while (path.size() < GetParam())
        path += QStringLiteral("/a folder of a long name ") + QString(300, QLatin1Char('x'));
    path += QStringLiteral(".txt");
    TErrorSeen seen;
    PressOpen([&](const TOpenDialogDriver &driver) {
        WhenErrorOpens(seen);
        driver.Paste(path);
        driver.ExpectClosed("a long path");
    });
    EXPECT_EQ(FileName(), Bytes(path));
    EXPECT_EQ(seen.text, "Cannot open file " + path.toStdString() + ".");
    EXPECT_TRUE(seen.withinScreen);
    EXPECT_TRUE(seen.okVisible);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongNameTest, testing::Values(300, 40000));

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
    EXPECT_EQ(Memo()->PlainText().toStdString(), GetParam().shown.toStdString());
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
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(OpenFileTest, ATextOverTheCapacityIsRefusedAndTheBoxKept)
{
    EXPECT_EQ(Form1->Memo1->Capacity(), TMemo::MaxCapacity);
    QTest::keyClicks(Memo(), "kept");
    // The same limit, made small: a file of two gigabytes would cost the test its disk.
    Form1->Memo1->SetCapacity(1 << 20);
    const QString fits = File("fits.txt", QByteArray(1 << 20, 'x'));
    const QString over = File("over.txt", QByteArray((1 << 20) + 1, 'x'));
    EXPECT_THROW(Form1->Memo1->Lines->LoadFromFile(Bytes(over)), EMemoCapacityError);
    EXPECT_EQ(Memo()->PlainText().toStdString(), "kept");
    Form1->Memo1->Lines->LoadFromFile(Bytes(fits));
    EXPECT_EQ(Memo()->PlainText().size(), 1 << 20);
}

} // namespace
