// The open dialog's list as a user works it: what it lists, the keys, the places, the folders
// whose reading would block or never end, and the names that screen readers read.

#include "ScreenReaderOn.h"
#include "support/FailingAllocation.h"
#include "support/OpenDialogDriver.h"

#include "core/FileNames.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>
#include <fstream>

#include <dirent.h>

#include <sys/stat.h>

namespace {

class FileListTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        folder_ = QFile::encodeName(dir_.path()).toStdString();
        for (const char *folder : {"b folder", "A folder", ".hidden folder"})
            mkdir((folder_ + "/" + folder).c_str(), 0700);
        const struct
        {
            const char *name;
            int size;
        } files[] = {{"c.txt", 3},     {"B.TXT", 1},       {"a.Txt", 2},
                     {"notes.log", 1}, {".hidden.txt", 1}, {"txt", 1}};
        for (const auto &file : files)
            std::ofstream(folder_ + "/" + file.name) << std::string(std::size_t(file.size), 'x');
    }

    // Opens the dialog in the folder and lets Act work it, then cancels.
    void InFolder(const std::function<void(const TOpenDialogDriver &)> &Act)
    {
        InOpenDialog(Form1, dir_.path(), Act,
                     [](const TOpenDialogDriver &driver) { driver.Dialog()->reject(); });
    }

    // In the open dialog, the folder typed and listed and c.txt picked with the mouse; false,
    // the dialog rejected, when the folder is never listed.
    bool PickedWithTheMouse(const TOpenDialogDriver &Driver) const
    {
        Driver.Type(dir_.path());
        if (!Driver.WaitListed(folder_)) {
            Driver.Dialog()->reject();
            return false;
        }
        const QModelIndex picked =
            Driver.List()->model()->index(int(Driver.Shown().indexOf("c.txt")), 0);
        QTest::mouseClick(Driver.List()->viewport(), Qt::LeftButton, {},
                          Driver.List()->visualRect(picked).center());
        return true;
    }

    QTemporaryDir dir_;
    std::string folder_;
};

// Folders always, first; files matching *.txt whatever their case; hidden ones on Ctrl+H.
TEST_F(FileListTest, FoldersAndMatchingFilesSortedByTheColumnClicked)
{
    InFolder([](const TOpenDialogDriver &driver) {
        EXPECT_EQ(driver.Shown().join('|').toStdString(), "A folder|b folder|a.Txt|B.TXT|c.txt");
        QTest::keyClick(driver.NameField(), Qt::Key_H, Qt::ControlModifier);
        EXPECT_EQ(driver.Shown().join('|').toStdString(),
                  ".hidden folder|A folder|b folder|.hidden.txt|a.Txt|B.TXT|c.txt");
        QTest::keyClick(driver.List(), Qt::Key_H, Qt::ControlModifier);
        QHeaderView *header = driver.List()->header();
        const auto clickHeader = [&](int column) {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
        };
        clickHeader(TFolderModel::SizeColumn);
        EXPECT_EQ(driver.Shown().join('|').toStdString(), "A folder|b folder|B.TXT|a.Txt|c.txt");
        clickHeader(TFolderModel::SizeColumn);
        EXPECT_EQ(driver.Shown().join('|').toStdString(), "b folder|A folder|c.txt|a.Txt|B.TXT");
        clickHeader(TFolderModel::NameColumn);
        EXPECT_EQ(driver.Shown().join('|').toStdString(), "A folder|b folder|a.Txt|B.TXT|c.txt");
    });
}

TEST_F(FileListTest, KeysTypeAheadEnterBackspaceAndThePlaces)
{
    InFolder([&](const TOpenDialogDriver &driver) {
        QTreeView *list = driver.List();
        list->setFocus();
        QTest::keyClicks(list, "b f");
        EXPECT_EQ(list->currentIndex().data().toString(), QStringLiteral("b folder"));
        EXPECT_EQ(driver.NameField()->text(), QStringLiteral("b folder"));
        QTest::keyClick(list, Qt::Key_Return);
        driver.WaitListed(folder_ + "/b folder");
        // Backspace goes up, and the folder left is the current entry.
        QTest::keyClick(list, Qt::Key_Backspace);
        driver.WaitListed(folder_);
        EXPECT_EQ(list->currentIndex().data().toString(), QStringLiteral("b folder"));
        EXPECT_EQ(driver.NameField()->text(), QString()) << "the folder left is not picked";
        QTest::keyClick(driver.NameField(), Qt::Key_Up, Qt::AltModifier);
        driver.WaitListed(ParentPath(folder_));
        auto *places = driver.Dialog()->findChild<QListWidget *>("placesList");
        places->setFocus();
        places->setCurrentRow(1);
        QTest::keyClick(places, Qt::Key_Return);
        driver.WaitListed("/");
        EXPECT_TRUE(driver.Dialog()->isVisible());
    });
}

// Another filter chosen lists the files it matches, and the folders; so does the first again.
TEST_F(FileListTest, AnotherFilterListsTheFilesItMatches)
{
    TFileDialog dialog(nullptr,
                       {{QStringLiteral("Text"), {QStringLiteral("*.txt")}},
                        {QStringLiteral("Logs"), {QStringLiteral("*.log")}}},
                       "", folder_);
    dialog.show();
    const TOpenDialogDriver driver(&dialog);
    ASSERT_TRUE(driver.WaitListed(folder_));
    auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    types->setFocus();
    QTest::keyClick(types, Qt::Key_Down);
    EXPECT_EQ(driver.Shown().join('|').toStdString(), "A folder|b folder|notes.log");
    QTest::keyClick(types, Qt::Key_Up);
    EXPECT_EQ(driver.Shown().join('|').toStdString(), "A folder|b folder|a.Txt|B.TXT|c.txt");
}

// The name field completes the names of the folder shown, and of a folder typed.
TEST_F(FileListTest, TheNameFieldCompletesNamesAndPaths)
{
    InFolder([&](const TOpenDialogDriver &driver) {
        QCompleter *completer = driver.NameField()->completer();
        const auto offered = [&](const QString &typed) {
            driver.NameField()->clear();
            QTest::keyClicks(driver.NameField(), typed);
            QStringList names;
            const bool shown = QTest::qWaitFor([&] {
                names.clear();
                for (int row = 0; completer->setCurrentRow(row); ++row)
                    names << completer->currentCompletion();
                return !names.isEmpty();
            });
            return shown ? names.join('|').toStdString() : std::string("nothing");
        };
        EXPECT_EQ(offered(QStringLiteral("b")), "b folder/|B.TXT");
        EXPECT_EQ(
            offered(dir_.path() + QStringLiteral("/A")),
            (dir_.path() + QStringLiteral("/A folder/|") + dir_.path() + QStringLiteral("/a.Txt"))
                .toStdString());
        EXPECT_TRUE(completer->popup()->isVisible()) << "the names of a path, once found";
        // What the list shows, and no more; and the names of a folder below.
        QStringList all = QString::fromStdString(offered(dir_.path() + "/")).split('|');
        all.sort();
        EXPECT_EQ(all.join('|').replace(dir_.path() + "/", QString()).toStdString(),
                  "A folder/|B.TXT|a.Txt|b folder/|c.txt");
        std::ofstream(folder_ + "/b folder/inner.txt") << "x";
        EXPECT_EQ(offered(dir_.path() + "/b folder/"),
                  (dir_.path() + "/b folder/inner.txt").toStdString());
    });
}

// The completions of a bare name come at once from the list shown; those of a folder typed stay
// while the name in it is typed; and none show once the field is left.
TEST_F(FileListTest, CompletionsComeAtOnceStayWhileTypedAndKeepToTheField)
{
    InFolder([&](const TOpenDialogDriver &driver) {
        QLineEdit *name = driver.NameField();
        QCompleter *completer = name->completer();
        name->clear();
        QTest::keyClick(name, 'b');
        EXPECT_EQ(completer->completionCount(), 2) << "b folder/ and B.TXT, before any event";
        name->clear();
        QTest::keyClicks(name, dir_.path() + "/");
        ASSERT_TRUE(QTest::qWaitFor([&] { return completer->popup()->isVisible(); }));
        QTest::keyClick(name, 'c');
        EXPECT_EQ(completer->completionCount(), 1) << "c.txt, before any event";
        EXPECT_TRUE(completer->popup()->isVisible());
        // Found once the list has the focus: not shown.
        std::ofstream(folder_ + "/b folder/inner.txt") << "x";
        name->clear();
        QTest::keyClicks(name, dir_.path() + "/b folder/");
        driver.List()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return completer->model()->rowCount() > 0; }));
        EXPECT_FALSE(completer->popup()->isVisible());
    });
}

// An entry picked, then another name typed over it: the name typed is opened.
TEST_F(FileListTest, ANameTypedOverAPickedOneIsOpened)
{
    WhenModalOpens([&](QWidget *modal) {
        const TOpenDialogDriver driver(modal);
        if (!PickedWithTheMouse(driver))
            return;
        EXPECT_EQ(driver.NameField()->text(), QStringLiteral("c.txt"));
        driver.Type(QStringLiteral("a.Txt"));
        driver.ExpectClosed("a.Txt");
    });
    Form1->Button1->Click();
    EXPECT_EQ(Memo()->PlainText(), QStringLiteral("xx"));
}

// An entry picked and confirmed from the name field is taken as it was listed, at once: it is
// not looked up again, which a stalled file system would hold up.
TEST_F(FileListTest, APickedEntryIsTakenAsListedAtOnce)
{
    WhenModalOpens([&](QWidget *modal) {
        const TOpenDialogDriver driver(modal);
        if (!PickedWithTheMouse(driver))
            return;
        QTest::keyClick(driver.NameField(), Qt::Key_Return);
        EXPECT_FALSE(driver.Dialog()->isVisible()) << "closed before any event is taken";
        EXPECT_EQ(driver.Dialog()->FileName(), folder_ + "/c.txt");
        driver.ExpectClosed("c.txt");
    });
    Form1->Button1->Click();
    EXPECT_EQ(Memo()->PlainText(), QStringLiteral("xxx"));
}

// A name confirmed, then another folder entered before the name was looked up: the dialog
// stays in the folder entered, and opens nothing.
TEST_F(FileListTest, ALookupOvertakenByAnotherFolderIsDropped)
{
    InFolder([&](const TOpenDialogDriver &driver) {
        driver.NameField()->setText(QStringLiteral("c.txt"));
        QTest::keyClick(driver.NameField(), Qt::Key_Return);
        QTest::keyClick(driver.NameField(), Qt::Key_Up, Qt::AltModifier);
        driver.WaitListed(ParentPath(folder_));
        EXPECT_FALSE(QTest::qWaitFor([&] { return !driver.Dialog()->isVisible(); }, 300));
    });
}

// Enter in a list with no entry (a name typed beside it), or with no name typed, and the folder
// shown chosen again, open nothing and read nothing again.
TEST_F(FileListTest, EnterWithNothingChosenDoesNothing)
{
    ASSERT_EQ(mkdir((folder_ + "/empty").c_str(), 0700), 0);
    InOpenDialog(
        Form1, dir_.path() + "/empty",
        [&](const TOpenDialogDriver &driver) {
            int readAgain = 0;
            QObject::connect(driver.List()->model(), &QAbstractItemModel::modelReset,
                             [&] { ++readAgain; });
            driver.NameField()->setText(QStringLiteral("typed.txt"));
            driver.List()->setFocus();
            QTest::keyClick(driver.List(), Qt::Key_Return);
            driver.NameField()->clear();
            QTest::keyClick(driver.NameField(), Qt::Key_Return);
            // The folder shown, chosen again in "Look in"; Enter there, a place being current.
            auto *folders = driver.Dialog()->findChild<QComboBox *>(QStringLiteral("lookInField"));
            Q_EMIT folders->activated(0);
            driver.Dialog()
                ->findChild<QListWidget *>(QStringLiteral("placesList"))
                ->setCurrentRow(1);
            folders->setFocus();
            QTest::keyClick(folders, Qt::Key_Return);
            EXPECT_FALSE(QTest::qWaitFor([&] { return readAgain > 0; }, 300));
            EXPECT_TRUE(driver.Dialog()->isVisible());
        },
        [](const TOpenDialogDriver &driver) { driver.Dialog()->reject(); });
}

// Enter on a place goes there and no further, whatever the name field holds; while a folder is
// read, the status says so.
TEST_F(FileListTest, EnterOnAPlaceGoesThereOnly)
{
    InFolder([&](const TOpenDialogDriver &driver) {
        driver.NameField()->setText(QStringLiteral("c.txt"));
        auto *places = driver.Dialog()->findChild<QListWidget *>(QStringLiteral("placesList"));
        places->setFocus();
        places->setCurrentRow(1);
        QTest::keyClick(places, Qt::Key_Return);
        EXPECT_EQ(driver.Dialog()->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(),
                  QStringLiteral("Reading the folder… 0 shown"));
        driver.WaitListed("/");
        EXPECT_FALSE(QTest::qWaitFor([&] { return !driver.Dialog()->isVisible(); }, 300));
        EXPECT_EQ(driver.Dialog()->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(),
                  QString());
    });
}

// The dialog opened on a name far into a folder read in parts makes it current once it is
// listed, whichever part lists it.
TEST_F(FileListTest, TheNameOpenedOnIsCurrentWhicheverPartListsIt)
{
    for (int i = 0; i < 300; ++i)
        std::ofstream(folder_ + "/" + std::to_string(i) + ".txt") << "x";
    // The folder's own order is the order it is read in: a name read well after the first part.
    std::vector<std::string> order;
    DIR *folder = opendir(folder_.c_str());
    ASSERT_NE(folder, nullptr);
    while (const dirent *entry = readdir(folder))
        order.emplace_back(entry->d_name);
    closedir(folder);
    const auto late = std::find_if(order.rbegin(), order.rend(), [](const std::string &name) {
        return std::isdigit(static_cast<unsigned char>(name.front()));
    });
    ASSERT_GT(order.rend() - late, 80);
    const std::string name = *late;
    TFileDialog dialog(nullptr, {{QStringLiteral("Text"), {QStringLiteral("*")}}},
                       folder_ + "/" + name, folder_);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Listed(); }));
    const QModelIndex current =
        dialog.findChild<QTreeView *>(QStringLiteral("fileList"))->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.data().toString().toStdString(), name);
}

// A name typed before the folder is read completes from the folder's names once they are.
TEST_F(FileListTest, ANameTypedBeforeTheFolderIsReadCompletesOnceItIs)
{
    TFileDialog dialog(nullptr, {{QStringLiteral("Text"), {QStringLiteral("*.txt")}}}, "", folder_);
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameField"));
    QTest::keyClick(name, 'b');
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Listed(); }));
    QTest::keyClick(name, '.');
    EXPECT_EQ(name->completer()->completionCount(), 1);
    EXPECT_EQ(name->completer()->currentCompletion(), QStringLiteral("B.TXT"));
}

// The dialog opened on a name whose folder is gone shows the folder above it; a name typed
// meanwhile is kept as typed.
TEST_F(FileListTest, ANameTypedWhileTheFolderAboveIsFoundIsKept)
{
    TFileDialog dialog(nullptr, {{QStringLiteral("Text"), {QStringLiteral("*.txt")}}},
                       folder_ + "/gone/x.txt", folder_);
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameField"));
    name->setText(QStringLiteral("typed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Listed(); }));
    EXPECT_EQ(dialog.Folder(), folder_);
    EXPECT_EQ(name->text(), QStringLiteral("typed"));
}

// Enter on the completions, none of them chosen, confirms the name as typed.
TEST_F(FileListTest, EnterWithTheCompletionsShownTakesTheNameTyped)
{
    WhenModalOpens([&](QWidget *modal) {
        const TOpenDialogDriver driver(modal);
        driver.Type(dir_.path());
        if (!driver.WaitListed(folder_))
            return driver.Dialog()->reject();
        QTest::keyClicks(driver.NameField(), QStringLiteral("c.txt"));
        QAbstractItemView *completions = driver.NameField()->completer()->popup();
        if (!QTest::qWaitFor([&] { return completions->isVisible(); }))
            return driver.Dialog()->reject();
        QTest::keyClick(completions, Qt::Key_Return);
        driver.ExpectClosed("the name typed");
    });
    Form1->Button1->Click();
    EXPECT_EQ(Memo()->PlainText(), QStringLiteral("xxx"));
}

// The controls stand as in the stock dialog: "Look in" and the parent button above the lists, which
// take the whole width; below them the name and Open, then the types and Cancel, then hidden
// files and the status; labels, fields and buttons each in a column of their own.
TEST_F(FileListTest, ControlsStandInRowsAndColumns)
{
    InFolder([](const TOpenDialogDriver &driver) {
        TFileDialog *dialog = driver.Dialog();
        const auto find = [&](const char *name) { return dialog->findChild<QWidget *>(name); };
        const auto labelOf = [&](QWidget *field) {
            for (auto *label : dialog->findChildren<QLabel *>())
                if (label->buddy() == field)
                    return static_cast<QWidget *>(label);
            return static_cast<QWidget *>(nullptr);
        };
        QWidget *folders = find("lookInField");
        QWidget *name = find("fileNameField");
        QWidget *types = find("fileTypeCombo");
        const std::vector<std::vector<QWidget *>> rows = {
            {labelOf(folders), folders, find("upButton")},
            {find("placesList"), find("fileList")},
            {labelOf(name), name, find("openButton")},
            {labelOf(types), types, find("cancelButton")},
            {find("hiddenCheck"), find("statusLabel")}};
        int above = 0;
        for (const std::vector<QWidget *> &row : rows) {
            int bottom = 0;
            for (std::size_t i = 0; i < row.size(); ++i) {
                ASSERT_NE(row[i], nullptr);
                const QRect place(row[i]->mapTo(dialog, QPoint(0, 0)), row[i]->size());
                EXPECT_GE(place.top(), above) << row[i]->objectName().toStdString();
                if (i > 0) {
                    EXPECT_LT(row[i - 1]->mapTo(dialog, QPoint(0, 0)).x(), place.left());
                }
                bottom = std::max(bottom, place.bottom());
            }
            above = bottom;
        }
        const auto left = [&](QWidget *widget) { return widget->mapTo(dialog, QPoint(0, 0)).x(); };
        const auto right = [&](QWidget *widget) { return left(widget) + widget->width(); };
        for (std::size_t column = 0; column < 3; ++column)
            for (std::size_t row : {2, 3})
                EXPECT_EQ(left(rows[row][column]), left(rows[0][column])) << row << " " << column;
        EXPECT_EQ(left(rows[4][0]), left(rows[0][0]));
        EXPECT_EQ(left(rows[4][1]), left(rows[0][1]));
        EXPECT_EQ(right(rows[4][1]), right(rows[2][2]));
        EXPECT_EQ(left(rows[1][0]), left(rows[0][0]));
        EXPECT_EQ(right(rows[1][1]), right(rows[2][2]));
        // Tab goes top to bottom, as in the stock dialog, and round.
        folders->setFocus();
        QStringList order;
        for (int i = 0; i < 10; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(order.join(' ').toStdString(),
                  "lookInField upButton placesList fileList fileNameField openButton "
                  "fileTypeCombo cancelButton hiddenCheck lookInField");
        // Made as narrow as it goes, the dialog still shows 20 characters of the folder.
        dialog->resize(1, dialog->height());
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->width() < 620; }));
        EXPECT_GE(folders->width(),
                  20 * folders->fontMetrics().horizontalAdvance(QLatin1Char('x')));
    });
}

// Every control a user reaches has a name a screen reader can say.
TEST_F(FileListTest, EveryControlHasAnAccessibleName)
{
    InFolder([](const TOpenDialogDriver &driver) {
        int controls = 0;
        for (QWidget *child : driver.Dialog()->findChildren<QWidget *>()) {
            if (!child->isVisible() || child->focusPolicy() == Qt::NoFocus ||
                child->window() != driver.Dialog() || child->focusProxy())
                continue;
            ++controls;
            EXPECT_FALSE(child->accessibleName().isEmpty())
                << child->metaObject()->className() << " " << child->objectName().toStdString();
        }
        EXPECT_GE(controls, 9);
    });
}

// What a screen reader says of a choice: its value, and the item of its list that is selected.
std::string Heard(QComboBox *choice)
{
    QAccessibleInterface *combo = QAccessible::queryAccessibleInterface(choice);
    std::string heard = combo->text(QAccessible::Value).toStdString() + " |";
    QAccessibleInterface *list = combo->childCount() ? combo->child(0) : nullptr;
    for (int i = 0; list && i < list->childCount(); ++i)
        if (list->child(i)->state().selected)
            heard += " " + list->child(i)->text(QAccessible::Name).toStdString();
    return heard;
}

// What a screen reader says to name a choice: the name of its label where it has one, else its
// own name; it says nothing more of its value, which the toolkit's list does not offer.
std::string SpokenName(QComboBox *choice)
{
    QAccessibleInterface *combo = QAccessible::queryAccessibleInterface(choice);
    // Each relation names the other object's part: here, its label.
    const auto labels = combo->relations(QAccessible::Label);
    return (labels.isEmpty() ? combo : labels.first().first)->text(QAccessible::Name).toStdString();
}

// Whether SpokenName says the choice's current text.
bool SaysTheChoice(QComboBox *choice)
{
    return SpokenName(choice).find(choice->currentText().toStdString()) != std::string::npos;
}

// The folder shown and the filter are said as the stock dialog's are, whose lists have been
// opened once: the value, and the current item selected; so too after another folder is shown.
TEST_F(FileListTest, TheChoicesSayTheFolderAndTheFilterAsTheStockDialogs)
{
    const TScreenReaderOn screenReader;
    QFileDialog stock(nullptr, QString(), dir_.path(), QStringLiteral("Text (*.txt)"));
    stock.setOption(QFileDialog::DontUseNativeDialog);
    stock.show();
    auto *stockFolders = stock.findChild<QComboBox *>(QStringLiteral("lookInCombo"));
    auto *stockTypes = stock.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    ASSERT_TRUE(stockFolders && stockTypes);
    const auto opened = [](QComboBox *choice) {
        choice->showPopup();
        choice->hidePopup();
        return Heard(choice);
    };
    const std::string stockTypesHeard = opened(stockTypes);
    EXPECT_EQ(stockTypesHeard, "Text (*.txt) | Text (*.txt)");
    EXPECT_TRUE(SaysTheChoice(stockTypes) && SaysTheChoice(stockFolders));
    InFolder([&](const TOpenDialogDriver &driver) {
        auto *folders = driver.Dialog()->findChild<QComboBox *>(QStringLiteral("lookInField"));
        auto *types = driver.Dialog()->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        const std::string filter = types->currentText().toStdString();
        EXPECT_FALSE(filter.empty());
        EXPECT_EQ(Heard(types), filter + " | " + filter) << "beside " << stockTypesHeard;
        EXPECT_EQ(Heard(folders), opened(stockFolders));
        EXPECT_EQ(SpokenName(types), "Files of type: " + filter);
        EXPECT_EQ(SpokenName(folders), "Look in: " + folder_);
        // Another folder, from the choice itself: the parent, as its next item.
        folders->setFocus();
        QTest::keyClick(folders, Qt::Key_Down);
        driver.WaitListed(ParentPath(folder_));
        stock.setDirectory(QFile::decodeName(QByteArray::fromStdString(ParentPath(folder_))));
        EXPECT_EQ(Heard(folders), opened(stockFolders));
        EXPECT_EQ(Heard(folders), ParentPath(folder_) + " | " + ParentPath(folder_));
        EXPECT_EQ(SpokenName(folders), "Look in: " + ParentPath(folder_));
    });
    // Another filter chosen.
    TFileDialog dialog(nullptr,
                       {{QStringLiteral("Text"), {QStringLiteral("*.txt")}},
                        {QStringLiteral("Logs"), {QStringLiteral("*.log")}}},
                       "", folder_);
    dialog.show();
    auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    types->setFocus();
    QTest::keyClick(types, Qt::Key_Down);
    EXPECT_EQ(Heard(types), "Logs | Logs");
    EXPECT_EQ(SpokenName(types), "Files of type: Logs");
}

// Out of memory as the list is filtered anew, by another filter or by hidden files shown, the
// user hears of it, the list is as it was, and the filter and the hidden files' box say so: the
// next change works from there.
TEST_F(FileListTest, AFilterChangeOutOfMemoryIsToldAndUndoneWhole)
{
    TFileDialog dialog(nullptr,
                       {{QStringLiteral("Text"), {QStringLiteral("*.txt")}},
                        {QStringLiteral("Logs"), {QStringLiteral("*.log")}}},
                       "", folder_);
    dialog.show();
    const TOpenDialogDriver driver(&dialog);
    ASSERT_TRUE(driver.WaitListed(folder_));
    auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    auto *hidden = dialog.findChild<QCheckBox *>(QStringLiteral("hiddenCheck"));
    const QStringList before = driver.Shown();
    const auto ctrlH = [&] {
        // Active again once an error box has gone, so that the shortcut reaches it.
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }));
        QTest::keyClick(driver.NameField(), Qt::Key_H, Qt::ControlModifier);
    };
    const struct
    {
        const char *name;
        std::function<void()> change;
        const char *after;
        std::function<void()> undo;
    } changes[] = {
        {"filter", [&] { QTest::keyClick(types, Qt::Key_Down); }, "A folder|b folder|notes.log",
         [&] { QTest::keyClick(types, Qt::Key_Up); }},
        {"hidden", ctrlH, ".hidden folder|A folder|b folder|.hidden.txt|a.Txt|B.TXT|c.txt", ctrlH}};
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        // The model's copy of its rows, made once the views have heard the change begin, fails.
        const QMetaObject::Connection failing =
            QObject::connect(driver.List()->model(), &QAbstractItemModel::layoutAboutToBeChanged,
                             [] { FailAllocation(0); });
        bool failed = false;
        QString shown;
        WhenModalOpens([&](QWidget *modal) {
            failed = StopFailingAllocations();
            auto *box = qobject_cast<QMessageBox *>(modal);
            ASSERT_NE(box, nullptr);
            shown = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        types->setFocus(); // where a key changes the filter
        change.change();
        StopFailingAllocations();
        QObject::disconnect(failing);
        EXPECT_TRUE(failed);
        EXPECT_EQ(shown, QStringLiteral("Out of memory."));
        EXPECT_EQ(driver.Shown(), before);
        EXPECT_EQ(types->currentIndex(), 0);
        EXPECT_EQ(Heard(types), "Text | Text");
        EXPECT_FALSE(hidden->isChecked());
        change.change();
        EXPECT_EQ(driver.Shown().join('|').toStdString(), change.after);
        change.undo();
        ASSERT_EQ(driver.Shown(), before);
    }
}

// A folder whose reading never ends or could block, and a FIFO no one writes to named like a
// text file: listed from names and stat alone, with the window answering all along.
class BlockingFolderTest : public FormTest, public testing::WithParamInterface<const char *>
{
};

TEST_P(BlockingFolderTest, IsListedAndNothingInItRead)
{
    QTemporaryDir fifos;
    std::string folder = GetParam();
    if (folder.empty()) {
        folder = QFile::encodeName(fifos.path()).toStdString();
        for (const char *name : {"x.txt", "y.txt", "z"})
            ASSERT_EQ(mkfifo((folder + "/" + name).c_str(), 0600), 0);
    }
    TErrorSeen seen;
    WhenModalOpens([&](QWidget *modal) {
        const TOpenDialogDriver driver(modal);
        driver.Type(QString::fromStdString(folder));
        if (!driver.WaitListed(folder))
            return driver.Dialog()->reject();
        EXPECT_GT(driver.Shown().size(), 0);
        if (folder.rfind("/tmp/", 0) == 0) {
            EXPECT_EQ(driver.Shown().join('|').toStdString(), "x.txt|y.txt");
            // The load looks before it opens: a FIFO is no file to read.
            WhenErrorOpens(seen);
            driver.Pick(QStringLiteral("x.txt"));
            driver.ExpectClosed("x.txt");
        } else {
            driver.Dialog()->reject();
        }
    });
    Form1->Button1->Click();
    if (folder.rfind("/tmp/", 0) == 0) {
        EXPECT_EQ(seen.text, "Cannot open file " + folder + "/x.txt.");
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, BlockingFolderTest, testing::Values("/proc", "/dev", ""),
                         [](const auto &testCase) {
                             return std::string(testCase.index == 2 ? "Fifos" : testCase.param + 1);
                         });

} // namespace
