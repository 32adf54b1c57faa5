// Names that are hard to type or to show, picked in the open dialog as a user picks them: the
// name clicked in the dialog's list, then Enter. A name whose bytes are not UTF-8 cannot be
// picked: Qt spells file names in UTF-8, with U+FFFD for other bytes, and its dialog leaves out
// an entry it cannot find again by that spelling; a typed name is UTF-8 throughout.

#include "FormFixture.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace {

struct OddName
{
    const char *name;
    std::string bytes; // the name in the file system, UTF-8
};

void PrintTo(const OddName &c, std::ostream *os)
{
    *os << c.name;
}

class OddNameTest : public FormTest, public testing::WithParamInterface<OddName>
{
protected:
    QTemporaryDir dir_;
};

// Goes to the folder by typing it, clicks the entry shown for the file in the dialog's list and
// presses Enter in the name field.
void PickFromList(QFileDialog *dialog, const QString &folder, const QString &shown)
{
    dialog->activateWindow();
    if (!QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }))
        ADD_FAILURE() << "the dialog did not become active";
    auto *field = dialog->findChild<QLineEdit *>("fileNameEdit");
    QTest::keyClicks(field, folder);
    QTest::keyClick(field, Qt::Key_Return);
    auto *list = dialog->findChild<QListView *>("listView");
    QModelIndex entry;
    const bool listed = QTest::qWaitFor([&] {
        QAbstractItemModel *model = list->model();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->index(row, 0, root).data().toString() == shown)
                entry = model->index(row, 0, root);
        return entry.isValid();
    });
    if (!listed) {
        ADD_FAILURE() << "not listed: " << shown.toStdString();
        return dialog->reject();
    }
    list->scrollTo(entry);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(entry).center());
    QTest::keyClick(field, Qt::Key_Return);
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog did not take " << shown.toStdString();
        dialog->reject();
    }
}

TEST_P(OddNameTest, PickedInTheDialogItLoads)
{
    const std::string folder = QFile::encodeName(dir_.path()).toStdString();
    const std::string path = folder + "/" + GetParam().bytes;
    std::ofstream(path, std::ios::binary) << "odd\n";
    // An error box, should one open, is noted and closed.
    std::string error;
    QTimer errors;
    QObject::connect(&errors, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            error = box->text().toStdString();
            box->close();
        }
    });
    errors.start(10);
    WhenModalOpens([&](QWidget *modal) {
        PickFromList(qobject_cast<QFileDialog *>(modal), dir_.path(),
                     QString::fromStdString(GetParam().bytes));
    });
    Form1->Button1->Click();
    errors.stop();

    EXPECT_EQ(error, "");
    EXPECT_EQ(Form1->OpenDialog1->FileName(), path);
    EXPECT_EQ(Memo()->toPlainText().toStdString(), "odd\n");
}

INSTANTIATE_TEST_SUITE_P(Names, OddNameTest,
                         testing::Values(OddName{"FormatDirectives", "%s %n %x.txt"},
                                         OddName{"Newline", "two\nlines.txt"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
