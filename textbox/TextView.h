// textbox/: the text box behind Memo1.
#pragma once

#include "TextClipboard.h"
#include "TextControl.h"
#include "TextInput.h"
#include "TextViewAccessible.h"

#include <QBasicTimer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFrame>

#include <cstdint>
#include <optional>

class QDropEvent;

// Memo1's view: the widget that shows a TTextControl. It paints the lines in view, hands keys,
// the mouse, drags and the input method to the control, and tells screen readers and input
// methods what changed. Everything the toolkit calls goes through the layer's guard.
class TTextView : public QFrame
{
    Q_OBJECT

public:
    explicit TTextView(QWidget *Parent = nullptr);
    ~TTextView() override;

    TTextControl &Control() { return control_; }
    TTextViewReader &Reader() { return reader_; }

    // The whole text in one step: the caret at its start, nothing to undo.
    void SetText(TPieceTable Value);
    const TPieceTable &Text() const { return control_.Text(); }

    // What a copy of the whole text holds: each line break one "\n".
    QString PlainText() const;
    void SetPlainText(const QString &Value);
    // A new paragraph at the end, as a program adds a line.
    void AppendPlainText(const QString &Text);
    int CursorWidth() const { return cursorWidth_; }
    void SetCursorWidth(int Value);

    std::int64_t CaretPosition() const { return control_.Caret(); }
    std::int64_t AnchorPosition() const { return control_.Anchor(); }
    void SetSelection(std::int64_t Anchor, std::int64_t Caret);
    QString SelectedText() const { return control_.SelectedText(); }
    // As pasted: replaces the selection.
    void InsertText(const QString &Text);
    // The most bytes edits may make the text.
    void SetCapacity(std::int64_t Value) { control_.SetCapacity(Value); }

    void Undo();
    void Redo();
    void Cut();
    void Copy();
    void Paste();
    void DeleteSelection();
    void SelectAll();

    // While the lines far into a paragraph are waited for, a question about the lines near
    // Position (from an input method or a screen reader, which the window still answers) is
    // refused with a silent EAbort rather than answered by wrapping on the spot.
    void RequireLinesAt(std::int64_t Position);

    // The lines drawn, top to bottom, each as its characters.
    QStringList VisibleLines();
    // Where the caret is drawn, in the widget's coordinates.
    QRect CaretRect();
    std::int64_t PositionAtPoint(QPoint Point);
    QRect CharacterRect(std::int64_t Position);

protected:
    bool event(QEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
    void contextMenuEvent(QContextMenuEvent *Event) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dragMoveEvent(QDragMoveEvent *Event) override;
    void dragLeaveEvent(QDragLeaveEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;
    void focusInEvent(QFocusEvent *Event) override;
    void focusOutEvent(QFocusEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void timerEvent(QTimerEvent *Event) override;
    void wheelEvent(QWheelEvent *Event) override;
    void inputMethodEvent(QInputMethodEvent *Event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery Query) const override;

private:
    QRectF TextArea() const;
    void UpdateArea();
    void StartDrag();
    // What a drop of Event's offer does; none when it is refused.
    Qt::DropAction DropActionFor(const QDropEvent *Event);
    void AutoScroll();
    void TextChanged(const TTextChange &Change);
    void SelectionChanged();
    void CaretMoved();
    void RestartBlink();
    void FollowLines();
    bool WaitForLines(std::int64_t Bytes, bool Cancellable, const TTextControl::TWrapStep &Step);
    QVariant InputMethodAnswer(Qt::InputMethodQuery Query);
    // Tells the input method that what it asks of may have changed: the caret's place above all.
    void TellInputMethod();
    // Ends the input method's text, as before a click.
    void EndPreedit();

    TTextControl control_;
    TTextInput input_;
    TTextClipboard clipboard_;
    TTextViewReader reader_;
    int cursorWidth_ = 1;
    bool caretShown_ = true;
    QBasicTimer blink_;
    int wheelDelta_ = 0;
    QString preedit_;

    // The mouse: a press that may start a drag of the selection, a selection being made, the
    // clicks counted for a triple click, the edge the pointer holds the text scrolling at.
    std::optional<QPoint> dragFrom_;
    bool selecting_ = false;
    QElapsedTimer lastDoubleClick_;
    QPoint doubleClickAt_;
    QBasicTimer autoScroll_;
    // While idle, the lines of long paragraphs are found ahead of need.
    QBasicTimer follow_;
    // While the lines far into a long paragraph are waited for; a new size waits for its end.
    bool wrapping_ = false;
    QBasicTimer areaLater_;
    QPoint pointer_;
    std::optional<std::int64_t> dropAt_;
    const QMimeData *judgedDrop_ = nullptr; // the drag's offer, and whether it brings text
    bool dropsText_ = false;
};
