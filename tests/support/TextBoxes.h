#pragma once

#include "core/TextDecoding.h"
#include "textbox/TextView.h"
#include "widgets/Font.h"
#include "widgets/QtBridge.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// The view beside the toolkit's own text edit, set up as the box, for tests that do the same to
// both and compare.

// The text edit Memo1 was before it had a view of its own, set up as it was.
inline std::unique_ptr<QPlainTextEdit> OldEditor()
{
    auto editor = std::make_unique<QPlainTextEdit>();
    editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setTabChangesFocus(true);
    editor->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    return editor;
}

inline void SetText(QWidget *box, const QString &text)
{
    if (auto *old = qobject_cast<QPlainTextEdit *>(box))
        old->setPlainText(text);
    else
        static_cast<TTextView *>(box)->SetPlainText(text);
}

inline QString TextOf(QWidget *box)
{
    if (auto *old = qobject_cast<QPlainTextEdit *>(box))
        return old->toPlainText();
    return static_cast<TTextView *>(box)->PlainText();
}

inline QString SelectionOf(QWidget *box)
{
    if (auto *old = qobject_cast<QPlainTextEdit *>(box))
        return old->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
    return static_cast<TTextView *>(box)->SelectedText();
}

// Every line of the text as the box breaks it, top to bottom.
inline QStringList LinesOf(QWidget *box)
{
    QStringList lines;
    if (auto *old = qobject_cast<QPlainTextEdit *>(box)) {
        for (QTextBlock b = old->document()->begin(); b.isValid(); b = b.next())
            for (int i = 0; i < b.layout()->lineCount(); ++i) {
                const QTextLine line = b.layout()->lineAt(i);
                lines << b.text().mid(line.textStart(), line.textLength());
            }
        return lines;
    }
    TLineLayout &layout = static_cast<TTextView *>(box)->Control().Layout();
    for (std::optional<TLine> line = layout.LineAt(0); line; line = layout.Next(*line))
        lines << layout.Laid(*line)->Decoded.Text;
    return lines;
}

// Asks the box for its context menu, as a right click near its top left corner does; the old
// editor takes its mouse in its viewport.
inline void OpenContextMenu(QWidget *box)
{
    QWidget *target = box;
    if (auto *old = qobject_cast<QPlainTextEdit *>(box))
        target = old->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                            target->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(target, &event);
}

// Whether the box's context menu offers to paste.
inline bool MenuOffersToPaste(QWidget *box)
{
    auto enabled = std::make_shared<std::optional<bool>>();
    QTimer::singleShot(0, [enabled] {
        QWidget *popup = QApplication::activePopupWidget();
        if (!popup)
            return; // the wait below fails
        for (QAction *action : popup->actions())
            if (action->text().startsWith(QStringLiteral("&Paste")))
                *enabled = action->isEnabled();
        popup->close();
    });
    OpenContextMenu(box);
    EXPECT_TRUE(QTest::qWaitFor([enabled] { return enabled->has_value(); }));
    return enabled->value_or(false);
}

// The line shown at the top of the box.
inline QString TopLineOf(QWidget *box)
{
    if (auto *old = qobject_cast<QPlainTextEdit *>(box)) {
        const QTextCursor at = old->cursorForPosition(QPoint(6, 6));
        const QTextLine line = at.block().layout()->lineForTextPosition(at.positionInBlock());
        return at.block().text().mid(line.textStart(), line.textLength());
    }
    return static_cast<TTextView *>(box)->VisibleLines().front();
}

// Where the caret stands, counted in characters of the text as a copy holds it.
inline qsizetype CaretOf(QWidget *box)
{
    if (auto *old = qobject_cast<QPlainTextEdit *>(box))
        return old->textCursor().position();
    auto *view = static_cast<TTextView *>(box);
    return CountCharacters(view->Text(), 0, view->CaretPosition());
}

class TextViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        old_ = OldEditor();
        view_ = std::make_unique<TTextView>();
        const QFont font = ToQFont(TFont());
        for (QWidget *box : Boxes()) {
            box->setFont(font);
            box->setGeometry(100, 100, 185, 89);
            box->show();
        }
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(old_.get()));
    }

    std::vector<QWidget *> Boxes() const { return {old_.get(), view_.get()}; }

    // Runs Script on each box with the keyboard focus on it.
    void Run(const std::function<void(QWidget *)> &Script)
    {
        for (QWidget *box : Boxes()) {
            box->activateWindow();
            box->setFocus();
            ASSERT_TRUE(QTest::qWaitForWindowActive(box));
            Script(box);
        }
    }

    std::unique_ptr<QPlainTextEdit> old_;
    std::unique_ptr<TTextView> view_;
};

// A click at Point of the box: the old editor takes its mouse in its viewport, inside the frame.
inline void Click(QWidget *box, QPoint point, Qt::KeyboardModifiers modifiers, bool twice = false)
{
    QWidget *target = box;
    if (auto *old = qobject_cast<QPlainTextEdit *>(box)) {
        target = old->viewport();
        point -= target->pos();
    }
    if (twice)
        QTest::mouseDClick(target, Qt::LeftButton, modifiers, point);
    else
        QTest::mouseClick(target, Qt::LeftButton, modifiers, point);
}

inline void Keys(QWidget *box,
                 std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys)
{
    for (const auto &[key, modifiers] : keys)
        QTest::keyClick(box, key, modifiers);
}

inline constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
inline constexpr Qt::KeyboardModifiers shift = Qt::ShiftModifier;
inline constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
inline const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
