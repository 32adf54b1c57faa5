#include "TextBoxes.h"

#include <QAccessible>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <tuple>

namespace {

// What a screen reader hears of a box: each change of text or selection as the event says it,
// and its shape: the toolkit's text edit tells how much text went, not which (it sends that many
// spaces), so the shape counts what went instead of spelling it.
struct THeard
{
    std::string said;
    std::string shape;
};
std::vector<THeard> heard;
QObject *listened = nullptr;

void Hear(QAccessibleEvent *event)
{
    if (!listened || event->object() != listened)
        return;
    const auto gone = [](const QString &text) { return std::to_string(text.size()) + " gone"; };
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const std::string at =
            std::to_string(static_cast<QAccessibleTextInsertEvent *>(event)->changePosition());
        const std::string text =
            static_cast<QAccessibleTextInsertEvent *>(event)->textInserted().toStdString();
        heard.push_back({"insert " + at + " " + text, "insert " + at + " " + text});
        break;
    }
    case QAccessible::TextRemoved: {
        auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
        const std::string at = std::to_string(e->changePosition());
        const QString text = e->textRemoved();
        heard.push_back(
            {"remove " + at + " " + text.toStdString(), "remove " + at + " " + gone(text)});
        break;
    }
    case QAccessible::TextUpdated: {
        auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
        const std::string at = std::to_string(e->changePosition());
        const std::string inserted = e->textInserted().toStdString();
        heard.push_back({"update " + at + " " + e->textRemoved().toStdString() + ">" + inserted,
                         "update " + at + " " + gone(e->textRemoved()) + ">" + inserted});
        break;
    }
    case QAccessible::TextSelectionChanged: {
        auto *e = static_cast<QAccessibleTextSelectionEvent *>(event);
        const std::string range = "select " + std::to_string(e->selectionStart()) + ".." +
                                  std::to_string(e->selectionEnd());
        heard.push_back({range, range});
        break;
    }
    default:
        break;
    }
}

std::string Joined(const std::vector<THeard> &events, std::string THeard::*part)
{
    std::string all;
    for (const THeard &event : events)
        all += event.*part + "; ";
    return all;
}

class ScreenReaderTest : public TextViewTest
{
protected:
    void SetUp() override
    {
        TextViewTest::SetUp();
        QAccessible::installUpdateHandler(Hear);
        // What a screen reader's coming does: the toolkit's accessibility goes active.
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    }
    void TearDown() override
    {
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        listened = nullptr;
    }

    static std::vector<THeard> Heard(QWidget *box, const std::function<void(QWidget *)> &script)
    {
        heard.clear();
        listened = box;
        script(box);
        listened = nullptr;
        return heard;
    }
};

// The reader hears of typing, deleting, selecting and replacing as from the toolkit's text edit,
// and is told what went; it reads back the selection.
TEST_F(ScreenReaderTest, HearsEditsAndSelectionsAsFromTheTextEdit)
{
    std::vector<std::vector<THeard>> said;
    std::vector<std::pair<int, int>> selections;
    Run([&](QWidget *box) {
        said.push_back(Heard(box, [](QWidget *b) {
            QTest::keyClicks(b, "hello world");
            QTest::keyClick(b, Qt::Key_Backspace);
            QTest::keyClick(b, Qt::Key_Home);
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(b, Qt::Key_Right, Qt::ShiftModifier);
        }));
        QAccessibleTextInterface *text =
            QAccessible::queryAccessibleInterface(box)->textInterface();
        ASSERT_NE(text, nullptr);
        int start = -1;
        int end = -1;
        text->selection(0, &start, &end);
        selections.emplace_back(start, end);
        said.push_back(Heard(box, [](QWidget *b) {
            QTest::keyClick(b, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(b, "X");
        }));
    });
    ASSERT_EQ(said.size(), 4u);
    EXPECT_EQ(selections[1], std::make_pair(0, 3));
    EXPECT_EQ(selections[1], selections[0]);
    EXPECT_EQ(Joined(said[2], &THeard::shape), Joined(said[0], &THeard::shape));
    EXPECT_EQ(Joined(said[3], &THeard::shape), Joined(said[1], &THeard::shape));
    EXPECT_EQ(Joined(said[2], &THeard::said),
              "insert 0 h; insert 1 e; insert 2 l; insert 3 l; insert 4 o; insert 5  ; "
              "insert 6 w; insert 7 o; insert 8 r; insert 9 l; insert 10 d; remove 10 d; "
              "select 0..1; select 0..2; select 0..3; ");
    EXPECT_EQ(Joined(said[3], &THeard::said), "select 0..10; update 0 hello worl>X; select 1..1; ");
}

// A reader reads the whole of a long text, start to end, in offsets of the whole text.
// After edits near the start of a long text whose far offsets were asked for, the reader's
// counts and far offsets are those of the edited text: edits in characters of two and three
// bytes, and at a line break.
TEST_F(ScreenReaderTest, CountsAndFarOffsetsAfterAnEdit)
{
    QString text;
    for (int i = 0; text.size() < 60'000; ++i)
        text += QStringLiteral("第%1行 line %1\n").arg(i);
    view_->SetPlainText(text);
    QAccessibleTextInterface *reader =
        QAccessible::queryAccessibleInterface(view_.get())->textInterface();
    const auto farText = [&] {
        const int count = reader->characterCount();
        return reader->text(count - 20, count - 10);
    };
    ASSERT_EQ(farText(), text.mid(text.size() - 20, 10));
    for (const auto &[at, removed, inserted] :
         {std::tuple<int, int, QString>{3, 0, QStringLiteral("中文")},
          {2, 2, QString()},
          {0, 0, QStringLiteral("é\n")},
          {5, 1, QStringLiteral("x")}}) {
        SCOPED_TRACE(at);
        const std::int64_t from = AdvanceCharacters(view_->Text(), 0, at);
        const std::int64_t to = AdvanceCharacters(view_->Text(), from, removed);
        view_->SetSelection(from, to);
        view_->InsertText(inserted);
        text.replace(at, removed, inserted);
        EXPECT_EQ(reader->characterCount(), text.size());
        EXPECT_EQ(farText(), text.mid(text.size() - 20, 10));
        EXPECT_EQ(reader->cursorPosition(), at + inserted.size());
    }
}

TEST_F(ScreenReaderTest, ReadsAllOfALongText)
{
    QString text;
    for (int i = 0; text.size() < 1'000'000; ++i)
        text += QStringLiteral("第%1行 line %1 of the text\n").arg(i);
    text += QStringLiteral("the end");
    view_->SetPlainText(text);
    QAccessibleTextInterface *reader =
        QAccessible::queryAccessibleInterface(view_.get())->textInterface();
    ASSERT_EQ(reader->characterCount(), text.size());
    EXPECT_EQ(reader->text(int(text.size()) - 7, int(text.size())), QStringLiteral("the end"));
    QString read;
    for (int offset = 0; offset < reader->characterCount();) {
        int start = -1;
        int end = -1;
        read += reader->textAtOffset(offset, QAccessible::ParagraphBoundary, &start, &end);
        ASSERT_EQ(start, offset);
        ASSERT_GT(end, offset);
        offset = end;
    }
    EXPECT_EQ(read, text);
    view_->setFocus();
    QTest::keyClick(view_.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(reader->cursorPosition(), text.size());
    int start = -1;
    int end = -1;
    EXPECT_EQ(
        reader->textAtOffset(reader->cursorPosition() - 1, QAccessible::LineBoundary, &start, &end),
        QStringLiteral("the end"));
}

} // namespace
