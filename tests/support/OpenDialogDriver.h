#pragma once

#include "filedialog/FileDialog.h"
#include "filedialog/FolderModel.h"
#include "support/FormFixture.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeView>

#include <string>

// The open dialog, driven as a user drives it: through its named controls, with keys and clicks.
class TOpenDialogDriver
{
public:
    explicit TOpenDialogDriver(QWidget *Modal) : dialog_(dynamic_cast<TFileDialog *>(Modal))
    {
        if (!dialog_)
            return;
        // Qt's offscreen platform does not activate a new window by itself, as a window
        // manager would; typing goes to the focused field only in the active window.
        dialog_->activateWindow();
        if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == dialog_; }))
            ADD_FAILURE() << "the dialog did not become active";
    }

    TFileDialog *Dialog() const { return dialog_; }
    QLineEdit *NameField() const { return dialog_->findChild<QLineEdit *>("fileNameField"); }
    QTreeView *List() const { return dialog_->findChild<QTreeView *>("fileList"); }

    // Waits until the folder is shown and read to its end.
    bool WaitListed(const std::string &Folder) const
    {
        const bool listed = QTest::qWaitFor(
            [&] { return dialog_->Folder() == Folder && dialog_->Listed(); }, 10000);
        if (!listed)
            ADD_FAILURE() << "not listed: " << Folder << " (showing " << dialog_->Folder() << ")";
        return listed;
    }

    // The names the list shows, top to bottom.
    QStringList Shown() const
    {
        QStringList names;
        QAbstractItemModel *model = List()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, 0).data().toString();
        return names;
    }

    // Types into the name field, replacing what it holds, and presses Enter.
    void Type(const QString &Text) const
    {
        NameField()->selectAll();
        for (const QChar c : Text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(NameField(), c.toLatin1());
            } else { // as an input method gives it
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(NameField(), &press);
            }
        }
        QTest::keyClick(NameField(), Qt::Key_Return);
    }

    // Pastes into the name field, replacing what it holds, and presses Enter.
    void Paste(const QString &Text) const
    {
        QGuiApplication::clipboard()->setText(Text);
        NameField()->selectAll();
        QTest::keyClick(NameField(), Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(NameField(), Qt::Key_Return);
    }

    // Clicks the entry shown as Name in the list and presses Enter there.
    bool Pick(const QString &Name) const
    {
        const qsizetype row = Shown().indexOf(Name);
        if (row < 0) {
            ADD_FAILURE() << "not listed: " << Name.toStdString();
            return false;
        }
        const QModelIndex entry = List()->model()->index(int(row), 0);
        List()->scrollTo(entry);
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                          List()->visualRect(entry).center());
        QTest::keyClick(List(), Qt::Key_Return);
        return true;
    }

    // Waits for the dialog to close, else closes it and fails.
    void ExpectClosed(const std::string &What) const
    {
        if (!QTest::qWaitFor([this] { return !dialog_->isVisible(); }, 5000)) {
            ADD_FAILURE() << "the dialog did not take " << What;
            dialog_->reject();
        }
    }

private:
    TFileDialog *dialog_;
};

// Presses Button1 and, in the dialog, goes to Folder by typing it; once it is read, Act works the
// dialog, and Leave sees it closed.
inline void InOpenDialog(TForm1 *Form, const QString &Folder,
                         const std::function<void(const TOpenDialogDriver &)> &Act,
                         const std::function<void(const TOpenDialogDriver &)> &Leave)
{
    WhenModalOpens([&](QWidget *modal) {
        const TOpenDialogDriver driver(modal);
        ASSERT_NE(driver.Dialog(), nullptr);
        driver.Type(Folder);
        if (driver.WaitListed(QFile::encodeName(Folder).toStdString()))
            Act(driver);
        Leave(driver);
    });
    Form->Button1->Click();
}

// An error box that opens while Action runs: its text, and where it and its OK button stood.
struct TErrorSeen
{
    std::string text;
    bool withinScreen = false;
    bool okVisible = false;
};

inline void WhenErrorOpens(TErrorSeen &Seen)
{
    WhenModalOpens([&Seen](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            ADD_FAILURE() << "not a message box";
            modal->close();
            return;
        }
        Seen.text = box->text().toStdString();
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        // The box may be sized and placed again once shown: wait for it to settle.
        auto placed = [&] {
            const QRect free = box->screen()->availableGeometry();
            Seen.withinScreen = free.contains(box->frameGeometry());
            Seen.okVisible = ok && ok->isVisible() &&
                             free.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())) &&
                             box->rect().contains(QRect(ok->mapTo(box, QPoint(0, 0)), ok->size()));
            return Seen.withinScreen && Seen.okVisible;
        };
        (void)QTest::qWaitFor(placed, 2000);
        if (ok)
            ok->click();
        else
            box->close();
    });
}

// Opens a new file of these bytes as a user does: Form1's open button, its name pasted into the
// open dialog once the dialog lists its folder.
inline void OpenThroughTheDialog(const QByteArray &Bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("loaded.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Bytes);
    file.close();
    WhenModalOpens([&](QWidget *modal) {
        const TOpenDialogDriver driver(modal);
        ASSERT_NE(driver.Dialog(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return driver.Dialog()->Listed(); }, 10000));
        driver.Paste(path);
    });
    Form1->Button1->Click();
}
