#pragma once

#include "PieceTable.h"
#include "TextBlocks.h"

#include <QBasicTimer>
#include <QFrame>
#include <QTextLayout>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QMimeData;

// Memo1's view: shows and edits a TPieceTable. It lays out only the lines on screen and the few
// that moving the caret needs; the box has no scroll bars, so nothing ever needs the height of
// the whole text. Positions are byte offsets into the text, always at a character boundary.
class TTextView : public QFrame
{
    Q_OBJECT

public:
    explicit TTextView(QWidget *Parent = nullptr);
    ~TTextView() override;

    // The whole text in one step: the caret at its start, nothing to undo.
    void SetText(TPieceTable Text);
    const TPieceTable &Text() const { return text_; }

    // What a copy of the whole text holds: each line break one "\n".
    QString toPlainText() const;
    void setPlainText(const QString &Text);
    // A new paragraph at the end, as a program adds a line.
    void appendPlainText(const QString &Text);
    bool isReadOnly() const { return false; }
    int cursorWidth() const { return cursorWidth_; }
    void setCursorWidth(int Width);

    std::int64_t CaretPosition() const { return caret_; }
    std::int64_t AnchorPosition() const { return anchor_; }
    void SetSelection(std::int64_t Anchor, std::int64_t Caret);
    QString SelectedText() const;
    // As typed: replaces the selection.
    void InsertText(const QString &Text);

    void Undo();
    void Redo();
    void Cut();
    void Copy() const;
    void Paste();
    void DeleteSelection();
    void SelectAll();

    // The lines drawn, top to bottom, each as its characters.
    QStringList VisibleLines() const;
    // Where the caret is drawn, in the widget's coordinates.
    QRect CaretRect() const;

    // The text as the accessible interface and input methods see it: a window of whole
    // paragraphs around the caret, for a text too long to count its characters on each query.
    struct TWindow
    {
        std::int64_t Start = 0;
        std::int64_t End = 0;
        TDecoded Decoded;
    };
    const TWindow &AccessibleWindow() const;
    std::int64_t PositionAtPoint(QPoint Point) const;
    QRect CharacterRect(std::int64_t Position) const;

protected:
    bool event(QEvent *Event) override;
    void paintEvent(QPaintEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
    void contextMenuEvent(QContextMenuEvent *Event) override;
    void focusInEvent(QFocusEvent *Event) override;
    void focusOutEvent(QFocusEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void timerEvent(QTimerEvent *Event) override;
    void wheelEvent(QWheelEvent *Event) override;
    void inputMethodEvent(QInputMethodEvent *Event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery Query) const override;

private:
    struct TLaid
    {
        TBlock Block;
        TDecoded Decoded;
        QTextLayout Layout;
        qreal Height = 0;
    };
    // A visual line: a block and the line's index in its layout.
    struct TLine
    {
        TBlock Block;
        int Index = 0;
    };
    struct TState
    {
        TPieceTable Text;
        std::int64_t Caret = 0;
        std::int64_t Anchor = 0;
    };
    // Characters typed one after another undo together, and so do Backspaces or Deletes.
    enum class TEdit
    {
        Typing,
        Deleting,
        Other
    };

    QRectF TextArea() const;
    TLaid &Laid(const TBlock &Block) const;
    // Drops the layouts of the blocks that end at or after From.
    void Relayout(std::int64_t From = 0);
    std::optional<TLine> NextLine(const TLine &Line) const;
    std::optional<TLine> PreviousLine(const TLine &Line) const;
    TLine LineOf(std::int64_t Position) const;
    TLine TopLine() const;
    int PageLines() const;
    qsizetype IndexIn(const TLaid &Laid, std::int64_t Position) const;
    std::int64_t PositionIn(const TLaid &Laid, qsizetype Index) const;

    std::int64_t NextPosition(std::int64_t Position, QTextLayout::CursorMode Mode) const;
    std::int64_t PreviousPosition(std::int64_t Position, QTextLayout::CursorMode Mode) const;
    std::int64_t VerticalPosition(int Lines);
    std::int64_t LineStartOrEnd(bool End) const;
    void MoveCaret(std::int64_t Position, bool Select);
    void EnsureCaretVisible();
    void ScrollLines(int Lines);
    bool HandleShortcut(QKeyEvent *Event);

    void Replace(std::int64_t From, std::int64_t To, const QString &Text, TEdit Kind);
    void SaveUndo(TEdit Kind, std::int64_t From, std::int64_t To);
    void DeleteTo(std::int64_t Position);
    void Restore(const TState &State);
    void TextChanged(std::int64_t From = 0);
    void SelectionChanged();
    void CaretMoved();
    void RestartBlink();
    QMimeData *MimeOf(std::int64_t From, std::int64_t To) const;

    TPieceTable text_;
    std::int64_t caret_ = 0;
    std::int64_t anchor_ = 0;
    std::int64_t topStart_ = 0; // the block of the top line
    int topIndex_ = 0;
    std::optional<qreal> goalX_;
    int cursorWidth_ = 1;
    bool caretShown_ = true;
    bool selecting_ = false;
    QBasicTimer blink_;
    QString preedit_;
    int preeditCursor_ = 0;
    QList<QTextLayout::FormatRange> preeditFormats_; // from the preedit's start
    int wheelDelta_ = 0;

    std::vector<TState> undo_;
    std::vector<TState> redo_;
    std::optional<std::int64_t> typingEnd_; // where the last mergeable edit left the caret
    TEdit lastEdit_ = TEdit::Other;

    mutable std::map<std::int64_t, std::unique_ptr<TLaid>> laid_;
    mutable std::optional<TWindow> window_;
};
