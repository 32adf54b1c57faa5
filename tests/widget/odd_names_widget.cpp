// Names that are hard to type or to show, in one folder: names written in code page 950 on
// another system, UTF-8 names, names that are neither, names with format directives or a line
// break. Each is listed as it reads best, and picked in the list it loads its own file, by its
// exact bytes; typed as it is shown, it loads too.

#include "support/OpenDialogDriver.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct OddName
{
    const char *name;
    std::string bytes; // the name in the file system
    QString shown;
};

void PrintTo(const OddName &c, std::ostream *os)
{
    *os << c.name;
}

const OddName oddNames[] = {
    {"Big5", "\xa4\xa4\xa4\xe5.txt", QStringLiteral("中文.txt")},
    {"Utf8", "\xe4\xb8\xad\xe6\x96\x87 utf8.txt", QStringLiteral("中文 utf8.txt")},
    {"Undecodable", "bad\xff\xfe.txt", QStringLiteral("bad\uFFFD\uFFFD.txt")},
    {"UndecodableToo", "bad\xfe\xff.txt", QStringLiteral("bad\uFFFD\uFFFD.txt")},
    {"FormatDirectives", "%s %n %x.txt", QStringLiteral("%s %n %x.txt")},
    {"Newline", "two\nlines.txt", QStringLiteral("two\nlines.txt")},
};

class OddNameTest : public FormTest, public testing::WithParamInterface<OddName>
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        folder_ = QFile::encodeName(dir_.path()).toStdString();
        // Every file holds its own case's name, so the one loaded is known.
        for (const OddName &odd : oddNames)
            std::ofstream(folder_ + "/" + odd.bytes, std::ios::binary) << odd.name;
    }
    void TearDown() override
    {
        // By their bytes: the toolkit's removal cannot name the files whose names are no UTF-8.
        std::filesystem::remove_all(folder_);
        FormTest::TearDown();
    }

    // Opens the dialog, goes to the folder by typing it, and lets Act choose.
    void Open(const std::function<void(const TOpenDialogDriver &)> &Act)
    {
        // An error box, should one open, is noted and closed.
        QTimer errors;
        QObject::connect(&errors, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                error_ = box->text().toStdString();
                box->close();
            }
        });
        errors.start(10);
        InOpenDialog(Form1, dir_.path(), Act,
                     [](const TOpenDialogDriver &driver) { driver.ExpectClosed(GetParam().name); });
    }

    QTemporaryDir dir_;
    std::string folder_;
    std::string error_;
};

TEST_P(OddNameTest, PickedInTheListItLoads)
{
    const QString shown = GetParam().shown;
    QString undecodableRow;
    Open([&](const TOpenDialogDriver &driver) {
        const QStringList listed = driver.Shown();
        EXPECT_EQ(listed.size(), qsizetype(std::size(oddNames))) << listed.join('|').toStdString();
        // Names that show alike are picked by their place in the list, the order of their bytes:
        // "bad\xfe\xff" before "bad\xff\xfe".
        const qsizetype row =
            listed.indexOf(shown) + (GetParam().bytes == oddNames[2].bytes ? 1 : 0);
        const QModelIndex entry = driver.List()->model()->index(int(row), 0);
        QTest::mouseClick(driver.List()->viewport(), Qt::LeftButton, {},
                          driver.List()->visualRect(entry).center());
        EXPECT_EQ(driver.NameField()->text(), shown);
        QTest::keyClick(driver.List(), Qt::Key_Return);
    });

    EXPECT_EQ(error_, "");
    EXPECT_EQ(Form1->OpenDialog1->FileName(), folder_ + "/" + GetParam().bytes);
    EXPECT_EQ(Memo()->PlainText().toStdString(), GetParam().name);
}

// A name shown with marks stands for several, and is picked in the list instead.
class TypedNameTest : public OddNameTest
{
};

TEST_P(TypedNameTest, TypedAsShownItLoads)
{
    Open([&](const TOpenDialogDriver &driver) {
        driver.NameField()->setText(GetParam().shown);
        QTest::keyClick(driver.NameField(), Qt::Key_Return);
    });
    EXPECT_EQ(error_, "");
    EXPECT_EQ(Form1->OpenDialog1->FileName(), folder_ + "/" + GetParam().bytes);
    EXPECT_EQ(Memo()->PlainText().toStdString(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Names, OddNameTest, testing::ValuesIn(oddNames),
                         [](const auto &testCase) { return std::string(testCase.param.name); });
INSTANTIATE_TEST_SUITE_P(Names, TypedNameTest,
                         testing::Values(oddNames[0], oddNames[1], oddNames[4], oddNames[5]),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

// A typed name that names no entry is taken as UTF-8.
TEST_F(FormTest, ATypedNameOfNoEntryIsUtf8)
{
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    TErrorSeen seen;
    WhenModalOpens([&](QWidget *modal) {
        const TOpenDialogDriver driver(modal);
        WhenErrorOpens(seen);
        driver.Type(dir.path() + QStringLiteral("/新.txt"));
        driver.ExpectClosed("a new name");
    });
    Form1->Button1->Click();
    EXPECT_EQ(Form1->OpenDialog1->FileName(), folder + "/\xe6\x96\xb0.txt");
    EXPECT_EQ(seen.text, "Cannot open file " + dir.path().toStdString() + "/新.txt.");
}

} // namespace
