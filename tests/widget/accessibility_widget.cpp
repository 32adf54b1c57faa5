#include "ScreenReaderOn.h"
#include "support/FormFixture.h"
#include "support/TextBoxes.h"

#include "components/Memo.h"
#include "components/MessageDialog.h"
#include "core/CodePage.h"
#include "core/FileNames.h"
#include "filedialog/FileDialog.h"
#include "widgets/MessageBox.h"

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QTreeView>

#include <string>
#include <vector>

namespace {

// What a screen reader finds under an object, one line an object, indented by depth: role,
// name, description and whether it says it can be edited or only read. Hidden objects, which a
// reader skips, are left out, and so is what lies deeper than Depth.
void Describe(QAccessibleInterface *node, int depth, int most, std::vector<std::string> &lines)
{
    if (!node || node->state().invisible || depth > most)
        return;
    lines.push_back(std::string(std::size_t(depth) * 2, ' ') + std::to_string(int(node->role())) +
                    " " + node->text(QAccessible::Name).toStdString() + " | " +
                    node->text(QAccessible::Description).toStdString() +
                    (node->state().editable ? " editable" : "") +
                    (node->state().readOnly ? " read-only" : ""));
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (child && child->parent() && child->parent()->object() != node->object())
            lines.push_back("(a child whose parent is another object)");
        Describe(child, depth + 1, most, lines);
    }
}

std::vector<std::string> Tree(QObject *root, int depth = 100)
{
    std::vector<std::string> lines;
    Describe(QAccessible::queryAccessibleInterface(root), 0, depth, lines);
    return lines;
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    return all;
}

// What the screen reader hears of a box's text, as the events say it.
std::vector<std::string> heard;
QObject *listened = nullptr;

void Hear(QAccessibleEvent *event)
{
    if (event->object() != listened || !listened)
        return;
    const auto spoken = [](QString text) {
        return text.replace(QChar::ParagraphSeparator, u'\n').toStdString();
    };
    if (event->type() == QAccessible::TextInserted) {
        auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
        heard.push_back("insert " + std::to_string(e->changePosition()) + " " +
                        spoken(e->textInserted()));
    } else if (event->type() == QAccessible::TextRemoved) {
        auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        heard.push_back("remove " + std::to_string(e->changePosition()) + " " +
                        spoken(e->textRemoved()));
    } else if (event->type() == QAccessible::TextUpdated) {
        heard.push_back("update");
    }
}

class ScreenReaderOnTest : public TextViewTest
{
protected:
    void SetUp() override
    {
        TextViewTest::SetUp();
        reader_.emplace(Hear);
    }
    void TearDown() override
    {
        reader_.reset();
        listened = nullptr;
    }
    std::optional<TScreenReaderOn> reader_;
};

struct LoadCase
{
    const char *before;
    const char *after;
    const char *said; // by the box
};

void PrintTo(const LoadCase &c, std::ostream *out)
{
    *out << '"' << c.before << "\" then \"" << c.after << '"';
}

class LoadHeardTest : public ScreenReaderOnTest, public testing::WithParamInterface<LoadCase>
{
};

// A new text is told as the text edit tells it: the old text removed, then the new one
// inserted. The text edit removes one character more than its text (its document's closing
// paragraph mark), spelt as spaces, and tells an empty text inserted; the box tells what went.
TEST_P(LoadHeardTest, AsTheTextEditTellsIt)
{
    std::vector<std::vector<std::string>> said;
    for (QWidget *box : Boxes()) {
        SetText(box, QString::fromUtf8(GetParam().before));
        heard.clear();
        listened = box;
        SetText(box, QString::fromUtf8(GetParam().after));
        listened = nullptr;
        said.push_back(heard);
    }
    std::vector<std::string> stock;
    for (const std::string &event : said[0]) {
        if (event.rfind("remove 0 ", 0) == 0) {
            const std::size_t gone = event.size() - 9 - 1;
            if (gone > 0)
                stock.push_back("remove 0 " + std::to_string(gone));
        } else if (event != "insert 0 ") {
            stock.push_back(event);
        }
    }
    std::vector<std::string> ours;
    for (const std::string &event : said[1])
        ours.push_back(event.rfind("remove 0 ", 0) == 0
                           ? "remove 0 " + std::to_string(QString::fromStdString(event).size() - 9)
                           : event);
    EXPECT_EQ(Joined(ours), Joined(stock));
    EXPECT_EQ(Joined(said[1]), GetParam().said);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LoadHeardTest,
    testing::Values(LoadCase{"", "hello\nworld", "insert 0 hello\nworld\n"},
                    LoadCase{"hello\nworld", "ab", "remove 0 hello\nworld\ninsert 0 ab\n"},
                    LoadCase{"中文 text", "", "remove 0 中文 text\n"}, LoadCase{"", "", ""}),
    [](const auto &testCase) { return std::to_string(testCase.index); });

class LoadedFileHeardTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        reader_.emplace(Hear);
    }
    void TearDown() override
    {
        reader_.reset();
        listened = nullptr;
        FormTest::TearDown();
    }
    std::optional<TScreenReaderOn> reader_;
};

// A file loaded into the box is heard as the text the box held going and the file's coming,
// its line breaks as line breaks.
TEST_F(LoadedFileHeardTest, AsTheTextReplaced)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one\rtwo\n");
    file.close();
    QTest::keyClicks(Memo(), "typed");
    heard.clear();
    listened = Memo();
    Form1->Memo1->Lines->LoadFromFile(QFile::encodeName(file.fileName()).toStdString());
    listened = nullptr;
    EXPECT_EQ(Joined(heard), "remove 0 typed\ninsert 0 one\ntwo\n\n");
}

struct FontCase
{
    const char *name;
    bool bold;
    bool italic;
    bool underline;
    int points;
};

void PrintTo(const FontCase &c, std::ostream *out)
{
    *out << c.name;
}

class AttributesTest : public TextViewTest, public testing::WithParamInterface<FontCase>
{
};

// The box tells its font and colour as the text edit tells a text of that font and colour, in
// one run over a paragraph; a font given in pixels in points, where the text edit says -1pt.
TEST_P(AttributesTest, AsTheTextEditTellsThem)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(GetParam().bold);
    font.setItalic(GetParam().italic);
    font.setUnderline(GetParam().underline);
    font.setPointSize(GetParam().points);
    const QColor colour(12, 34, 56);
    const auto attributes = [](QWidget *box, int offset) {
        int start = -2;
        int end = -2;
        const QString told =
            QAccessible::queryAccessibleInterface(box)->textInterface()->attributes(offset, &start,
                                                                                    &end);
        return told.toStdString() + " " + std::to_string(start) + ".." + std::to_string(end);
    };
    std::vector<std::string> told;
    for (QWidget *box : Boxes()) {
        box->setFont(font);
        SetText(box, QString());
        told.push_back(attributes(box, 0));
        SetText(box, QStringLiteral("ab cd"));
        if (auto *old = qobject_cast<QPlainTextEdit *>(box)) {
            QTextCharFormat format;
            format.setForeground(colour);
            QTextCursor all(old->document());
            all.select(QTextCursor::Document);
            all.mergeCharFormat(format);
        } else {
            QPalette palette = box->palette();
            palette.setColor(QPalette::Text, colour);
            box->setPalette(palette);
        }
        told.push_back(attributes(box, 2));
    }
    EXPECT_EQ(told[2], told[0]); // an empty text has none
    EXPECT_EQ(told[0], " -1..-1");
    EXPECT_EQ(told[3], told[1]);
    EXPECT_NE(told[3].find("color:rgb(12,34,56)"), std::string::npos) << told[3];

    QFont pixels = font;
    pixels.setPixelSize(GetParam().points * 4 / 3); // at 96 dots per inch
    ASSERT_EQ(view_->logicalDpiY(), 96);
    view_->setFont(pixels);
    EXPECT_EQ(attributes(view_.get(), 2), told[1]);
}

INSTANTIATE_TEST_SUITE_P(Fonts, AttributesTest,
                         testing::Values(FontCase{"plain", false, false, false, 9},
                                         FontCase{"boldItalicUnderlined", true, true, true, 12}),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

class WindowTreeTest : public FormTest
{
};

struct BoxCase
{
    const char *name;
    std::function<void()> show;
    std::function<std::unique_ptr<QMessageBox>()> stock;
    QString text;
};

void PrintTo(const BoxCase &c, std::ostream *out)
{
    *out << c.name;
}

class MessageTreeTest : public FormTest, public testing::WithParamInterface<BoxCase>
{
};

// The error box and the close question show a screen reader what a stock message box shows:
// the same objects with the same roles and names, the message's text among them as a static
// text; the alert itself is described by its message.
TEST_P(MessageTreeTest, IsTheStockBoxsDescribed)
{
    std::vector<std::string> ours;
    WhenModalOpens([&](QWidget *modal) {
        ours = Tree(modal);
        qobject_cast<QDialog *>(modal)->reject();
    });
    GetParam().show();
    const std::unique_ptr<QMessageBox> stock = GetParam().stock();
    stock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stock.get()));
    std::vector<std::string> expected = Tree(stock.get());
    ASSERT_FALSE(expected.empty());
    expected[0].replace(expected[0].find(" | ") + 3, 0, GetParam().text.toStdString());
    EXPECT_EQ(Joined(ours), Joined(expected));
    EXPECT_NE(Joined(expected).find(" " + GetParam().text.toStdString() + " | "),
              std::string::npos); // the stock box's label, named by the text
}

const char question[] = "\xac\x4f\xa7\x5f\xbd\x54\xa9\x77\xb5\xb2\xa7\xf4?"; // 是否確定結束?

INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageTreeTest,
    testing::Values(BoxCase{"error",
                            [] { ShowErrorBox("Project1", "Cannot open file /tmp/missing.txt."); },
                            [] {
                                return std::make_unique<QMessageBox>(
                                    QMessageBox::Critical, QStringLiteral("Project1"),
                                    QStringLiteral("Cannot open file /tmp/missing.txt."),
                                    QMessageBox::Ok);
                            },
                            QStringLiteral("Cannot open file /tmp/missing.txt.")},
                    BoxCase{"question",
                            [] {
                                MessageDlg(question, mtConfirmation, {mbYes, mbNo}, 0);
                            },
                            [] {
                                auto box = std::make_unique<QMessageBox>(
                                    QMessageBox::Question, QStringLiteral("Confirm"),
                                    DecodeCodePage950(question), QMessageBox::NoButton);
                                box->addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
                                box->addButton(QStringLiteral("&No"), QMessageBox::NoRole);
                                return box;
                            },
                            DecodeCodePage950(question)}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// The window shows a screen reader the levels of the toolkit's own main window: the window,
// its client, the controls.
TEST_F(WindowTreeTest, HasTheLevelsOfAStockMainWindow)
{
    QMainWindow stock;
    stock.setWindowTitle(QStringLiteral("Form1"));
    auto *client = new QWidget;
    stock.setCentralWidget(client);
    for (QWidget *control : Window()->findChildren<QWidget *>()) {
        QWidget *copy = nullptr;
        if (qobject_cast<TTextView *>(control))
            copy = new QPlainTextEdit(client);
        else if (auto *button = qobject_cast<QPushButton *>(control))
            copy = new QPushButton(button->text(), client);
        else
            continue;
        copy->setAccessibleName(
            QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name));
    }
    stock.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stock));
    EXPECT_EQ(Joined(Tree(Window(), 2)), Joined(Tree(&stock, 2)));
}

TEST_F(WindowTreeTest, OpenDialogNamesEveryObject)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QFile(dir.filePath("a.txt")).open(QIODevice::WriteOnly));
    TFileDialog dialog(Window(), {{QStringLiteral("Text"), {QStringLiteral("*.txt")}}}, "",
                       dir.path().toStdString());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Listed() && dialog.PlacesFound(); }));
    const std::vector<std::string> tree = Tree(&dialog);
    for (const std::string &line : tree) {
        std::istringstream words(line);
        int role = 0;
        std::string name;
        words >> role >> name;
        EXPECT_NE(name, "|") << "unnamed: " << line;
        EXPECT_NE(role, int(QAccessible::NoRole)) << line;
        EXPECT_NE(role, int(QAccessible::Grip)) << line;
        EXPECT_EQ(line.find("editable read-only"), std::string::npos) << line;
    }
}

// The folder shown is a choice of it and the folders above it, not a field both editable and
// read-only; it can be copied. Shift+Tab from the name goes back to the list, as in the
// toolkit's own dialog.
TEST_F(WindowTreeTest, OpenDialogLookInAndTabs)
{
    QTemporaryDir dir;
    TFileDialog dialog(Window(), {{QStringLiteral("Text"), {QStringLiteral("*.txt")}}}, "",
                       dir.path().toStdString());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Listed(); }));
    auto *lookIn = dialog.findChild<QWidget *>("lookInField");
    ASSERT_NE(lookIn, nullptr);
    QAccessible::State state = QAccessible::queryAccessibleInterface(lookIn)->state();
    EXPECT_FALSE(state.editable && state.readOnly);
    auto *name = dialog.findChild<QLineEdit *>("fileNameField");
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), dialog.findChild<QTreeView *>("fileList"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), name);

    // The folder shown and those above it, to go to.
    auto *folders = qobject_cast<QComboBox *>(lookIn);
    ASSERT_NE(folders, nullptr);
    QStringList shown;
    for (int i = 0; i < folders->count(); ++i)
        shown << folders->itemText(i);
    QStringList above{dir.path()};
    for (QDir up(dir.path()); up.cdUp();)
        above << up.path();
    EXPECT_EQ(shown, above);
    folders->setFocus();
    QTest::keyClick(folders, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), dir.path());
    QTest::keyClick(folders, Qt::Key_Down);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return dialog.Folder() == ParentPath(dir.path().toStdString()) && dialog.Listed();
    }));
}

} // namespace
