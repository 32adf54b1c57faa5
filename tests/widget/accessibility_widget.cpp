#include "ScreenReaderOn.h"
#include "support/FormFixture.h"
#include "support/TextBoxes.h"

#include "components/Memo.h"
#include "components/MessageDialog.h"
#include "core/CodePage.h"
#include "core/FileNames.h"
#include "filedialog/FileDialog.h"
#include "textbox/TextLoader.h"
#include "widgets/MessageBox.h"

#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QTemporaryDir>
#include <QTextCharFormat>
#include <QTreeView>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What a screen reader finds under an object, one line an object, indented by depth: role,
// name, description and whether it says it can be edited or only read. Hidden objects, which a
// reader skips as it reads, are left out unless asked for (a reader may still look through
// them), and so is what lies deeper than Depth.
void Describe(QAccessibleInterface *node, int depth, int most, bool hidden,
              std::vector<std::string> &lines)
{
    if (!node || (node->state().invisible && !hidden) || depth > most)
        return;
    lines.push_back(std::string(std::size_t(depth) * 2, ' ') + std::to_string(int(node->role())) +
                    " " + node->text(QAccessible::Name).toStdString() + " | " +
                    node->text(QAccessible::Description).toStdString() +
                    (node->state().editable ? " editable" : "") +
                    (node->state().readOnly ? " read-only" : "") +
                    (node->state().invisible ? " hidden" : ""));
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (child && child->parent() && child->parent()->object() != node->object())
            lines.push_back("(a child whose parent is another object)");
        Describe(child, depth + 1, most, hidden, lines);
    }
}

std::vector<std::string> Tree(QObject *root, int depth = 100, bool hidden = false)
{
    std::vector<std::string> lines;
    Describe(QAccessible::queryAccessibleInterface(root), 0, depth, hidden, lines);
    return lines;
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    return all;
}

// What the screen reader hears of a box's text, as the events say it, and where asked for, of
// its focus and its caret.
std::vector<std::string> Spoken(const std::vector<THeardEvent> &events, bool focusAndCaret = false)
{
    const auto spoken = [](QString text) {
        return text.replace(QChar::ParagraphSeparator, u'\n').toStdString();
    };
    std::vector<std::string> said;
    for (const THeardEvent &event : events) {
        const std::string at = std::to_string(event.Position);
        if (focusAndCaret && event.Type == QAccessible::Focus)
            said.push_back("focus");
        else if (focusAndCaret && event.Type == QAccessible::TextCaretMoved)
            said.push_back("caret " + at);
        else if (event.Type == QAccessible::TextInserted)
            said.push_back("insert " + at + " " + spoken(event.Inserted));
        else if (event.Type == QAccessible::TextRemoved)
            said.push_back("remove " + at + " " + spoken(event.Removed));
        else if (event.Type == QAccessible::TextUpdated)
            said.push_back("update");
    }
    return said;
}

class ScreenReaderOnTest : public TextViewTest
{
protected:
    void SetUp() override
    {
        TextViewTest::SetUp();
        reader_.emplace();
    }
    void TearDown() override { reader_.reset(); }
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
        said.push_back(Spoken(TScreenReaderOn::Heard(
            box, [&] { SetText(box, QString::fromUtf8(GetParam().after)); })));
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
        reader_.emplace();
    }
    void TearDown() override
    {
        reader_.reset();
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
    const std::vector<std::string> heard = Spoken(TScreenReaderOn::Heard(Memo(), [&] {
        Form1->Memo1->Lines->LoadFromFile(QFile::encodeName(file.fileName()).toStdString());
    }));
    EXPECT_EQ(Joined(heard), "remove 0 typed\ninsert 0 one\ntwo\n\n");
}

// A short file's text is in the box before the window runs its events again, as the text edit
// takes a text at once: the focus that the window takes back from the open dialog, waiting among
// those events, comes to the box after the new text, as it comes to the text edit. A screen
// reader then reads the box as it is, rather than the new text as news in the box it is in.
TEST_F(LoadedFileHeardTest, BeforeTheFocusComesBack)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("one\ntwo");
    file.close();
    const std::string name = QFile::encodeName(file.fileName()).toStdString();
    QWidget stockWindow;
    auto *stock = new QPlainTextEdit(&stockWindow);
    auto *stockButton = new QPushButton(QStringLiteral("Open"), &stockWindow);
    stockButton->move(0, 100);
    const struct
    {
        QWidget *window;
        QWidget *box;
        QWidget *button;
        std::function<void()> load;
    } programs[] = {
        {&stockWindow, stock, stockButton,
         [&] {
             QFile read(file.fileName());
             ASSERT_TRUE(read.open(QIODevice::ReadOnly));
             stock->setPlainText(QString::fromUtf8(read.readAll()));
         }},
        {Window(), Memo(), Button("Button1"), [&] { Form1->Memo1->Lines->LoadFromFile(name); }}};
    // A loaded machine may take longer than a short file's read to start the reading thread;
    // the wait ends when the thread says it is done.
    EXPECT_EQ(LoadOptions().QuickLoad, 20ms);
    const QScopedValueRollback<std::chrono::milliseconds> patient(LoadOptions().QuickLoad, 1h);
    std::vector<std::string> said;
    for (const auto &program : programs) {
        program.window->show();
        program.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.window->isActiveWindow(); }));
        SetText(program.box, QStringLiteral("typed"));
        program.button->setFocus();
        QWidget *box = program.box;
        std::vector<std::string> heard = Spoken(
            TScreenReaderOn::Heard(box,
                                   [&] {
                                       QMetaObject::invokeMethod(
                                           qApp, [box] { box->setFocus(); }, Qt::QueuedConnection);
                                       program.load();
                                       QTRY_VERIFY(box->hasFocus());
                                   }),
            true);
        // The text edit tells one character more gone than its text, spelt as spaces.
        for (std::string &event : heard)
            if (event.starts_with("remove 0 "))
                event = "remove 0";
        said.push_back(Joined(heard));
    }
    EXPECT_EQ(said[1], said[0]);
    EXPECT_EQ(said[1], "remove 0\ninsert 0 one\ntwo\ncaret 0\nfocus\n");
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
        // at the text's ends, and beyond
        told.push_back(attributes(box, 0) + ", " + attributes(box, 5) + ", " + attributes(box, 6));
    }
    EXPECT_EQ(told[3], told[0]); // an empty text has none
    EXPECT_EQ(told[0], " -1..-1");
    EXPECT_EQ(told[4], told[1]);
    EXPECT_EQ(told[5], told[2]);
    EXPECT_NE(told[4].find("color:rgb(12,34,56)"), std::string::npos) << told[4];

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
    std::function<std::unique_ptr<QMessageBox>(QWidget *)> stock; // over the given window
    QString text;
};

void PrintTo(const BoxCase &c, std::ostream *out)
{
    *out << c.name;
}

class MessageTreeTest : public FormTest, public testing::WithParamInterface<BoxCase>
{
};

// The error box and the close question show a screen reader what a stock message box over the
// window shows: the same objects with the same roles and names, hidden ones too, the message's
// text once among them as a static text and nowhere else; and each is tied to the window as the
// stock box is, so that the desktop keeps it with the window.
TEST_P(MessageTreeTest, IsTheStockBoxsDescribed)
{
    std::vector<std::string> ours;
    QWindow *oursOver = nullptr;
    WhenModalOpens([&](QWidget *modal) {
        ours = Tree(modal, 100, true);
        oursOver = modal->windowHandle()->transientParent();
        qobject_cast<QDialog *>(modal)->reject();
    });
    GetParam().show();
    const std::unique_ptr<QMessageBox> stock = GetParam().stock(Window());
    stock->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stock.get()));
    const std::string expected = Joined(Tree(stock.get(), 100, true));
    EXPECT_EQ(Joined(ours), expected);
    const std::string text = GetParam().text.toStdString();
    const std::size_t said = expected.find(text);
    EXPECT_NE(said, std::string::npos);
    EXPECT_EQ(expected.find(text, said + 1), std::string::npos);     // once
    EXPECT_NE(expected.find(" " + text + " | "), std::string::npos); // as the label's name
    EXPECT_EQ(stock->windowHandle()->transientParent(), Window()->windowHandle());
    EXPECT_EQ(oursOver, stock->windowHandle()->transientParent());
}

const char question[] = "\xac\x4f\xa7\x5f\xbd\x54\xa9\x77\xb5\xb2\xa7\xf4?"; // 是否確定結束?

INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageTreeTest,
    testing::Values(BoxCase{"error",
                            [] { ShowErrorBox("Project1", "Cannot open file /tmp/missing.txt."); },
                            [](QWidget *window) {
                                return std::make_unique<QMessageBox>(
                                    QMessageBox::Critical, QStringLiteral("Project1"),
                                    QStringLiteral("Cannot open file /tmp/missing.txt."),
                                    QMessageBox::Ok, window);
                            },
                            QStringLiteral("Cannot open file /tmp/missing.txt.")},
                    BoxCase{"question",
                            [] {
                                MessageDlg(question, mtConfirmation, {mbYes, mbNo}, 0);
                            },
                            [](QWidget *window) {
                                auto box = std::make_unique<QMessageBox>(
                                    QMessageBox::Question, QStringLiteral("Confirm"),
                                    DecodeCodePage950(question), QMessageBox::NoButton, window);
                                box->addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
                                box->addButton(QStringLiteral("&No"), QMessageBox::NoRole);
                                return box;
                            },
                            DecodeCodePage950(question)}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// The window shows a screen reader the levels of the toolkit's own main window of the same
// controls: the window, its client, the controls, with the names the toolkit gives them: the
// buttons' captions as shown, access keys in brackets and all, and the box none.
TEST_F(WindowTreeTest, HasTheLevelsOfAStockMainWindow)
{
    QMainWindow stock;
    stock.setWindowTitle(QStringLiteral("Form1"));
    auto *client = new QWidget;
    stock.setCentralWidget(client);
    for (QWidget *control : Window()->findChildren<QWidget *>()) {
        if (qobject_cast<TTextView *>(control))
            new QPlainTextEdit(client);
        else if (auto *button = qobject_cast<QPushButton *>(control))
            new QPushButton(button->text(), client);
    }
    stock.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stock));
    const std::string expected = Joined(Tree(&stock, 2));
    EXPECT_EQ(Joined(Tree(Window(), 2)), expected);
    EXPECT_NE(expected.find(" 開啟檔案(O) | \n"), std::string::npos) << expected;
    EXPECT_NE(expected.find(" 文字顏色(C) | \n"), std::string::npos) << expected;
    EXPECT_NE(expected.find(std::to_string(int(QAccessible::EditableText)) + "  |  editable"),
              std::string::npos)
        << expected;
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
