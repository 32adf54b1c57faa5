// textbox/: the text box behind Memo1.
#pragma once

#include "LineLayout.h"
#include "core/TextDocument.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What a text box does, apart from the widget that shows it: the caret and the selection, the
// lines in view, and every edit and move a key, the mouse or a program asks for. Positions are
// byte offsets into the document, always at a character boundary. It draws nothing and takes no
// event; the view calls it and repaints when it reports a change.
class TTextControl
{
public:
    // Wraps on towards a line until the time given; says how many bytes are still to wrap.
    using TWrapStep = std::function<std::int64_t(std::chrono::steady_clock::time_point Until)>;

    // What the view hears of: the text is about to change in [From, To), it changed (and how),
    // the caret or selection moved, or the lines in view did. LongWrap: the next step needs a
    // line that only wrapping Bytes more of its paragraph finds; the view runs Step until none
    // are left, keeping the box painted, and says false when the user cancelled (offered only
    // where Cancellable: the step then does not happen).
    struct TListener
    {
        std::function<void(std::int64_t From, std::int64_t To)> TextChanging;
        std::function<void(const TTextChange &)> TextChanged;
        std::function<void()> TextReset;
        std::function<void()> SelectionChanged;
        std::function<void()> CaretMoved;
        std::function<void()> Scrolled;
        std::function<bool(std::int64_t Bytes, bool Cancellable, const TWrapStep &Step)> LongWrap;
        // A key typed where the text is full.
        std::function<void()> Beep;
    };

    // Lines further than this from a known line start are waited for through LongWrap.
    static constexpr std::int64_t LongWrapBytes = 1 << 20;

    TTextControl();

    TListener Listener;

    // Where text is laid out, in the view's coordinates, and its font. Above the first line is a
    // margin of TopMargin more.
    static constexpr qreal TopMargin = 4;
    void SetArea(const QRectF &Value, const QFont &Font);
    // Takes in a format the layout has prepared, once it is ready; true when it did.
    bool TakePreparedFormat();
    const QRectF &Area() const { return area_; }

    const TTextDocument &Document() const { return document_; }
    TLineLayout &Layout() { return layout_; }
    const TPieceTable &Text() const { return document_.Text(); }

    // The whole text in one step: the caret at its start, nothing to undo.
    void SetText(TPieceTable Value);
    // The most bytes edits may make the text (TTextDocument::MaxCapacity unless set).
    void SetCapacity(std::int64_t Value) { document_.SetCapacity(Value); }

    std::int64_t Caret() const { return caret_; }
    std::int64_t Anchor() const { return anchor_; }
    bool HasSelection() const { return caret_ != anchor_; }
    std::int64_t SelectionStart() const { return std::min(caret_, anchor_); }
    std::int64_t SelectionEnd() const { return std::max(caret_, anchor_); }
    QString SelectedText() const;
    void SetSelection(std::int64_t AnchorAt, std::int64_t CaretAt);
    // Selects the whole text, the view staying where it is.
    void SelectAll();

    // The moves of the caret keys; with Select the anchor stays.
    enum class TMove
    {
        NextCharacter,
        PreviousCharacter,
        NextWord,
        PreviousWord,
        NextLine,
        PreviousLine,
        NextPage,
        PreviousPage,
        LineStart,
        LineEnd,
        TextStart,
        TextEnd
    };
    void Move(TMove Move, bool Select);
    void MoveTo(std::int64_t Position, bool Select);

    // Edits. Each happens whole or not at all: when one throws (out of memory, or
    // EMemoCapacityError for a text that would not fit), the text, the caret and selection and
    // the undo steps are as they were. Typed text replaces the selection, and where it would not
    // fit inserts nothing and beeps; Backspace and Delete without a selection take the character
    // (or word) before or after the caret.
    void Type(const QString &Text, TEditKind Kind = TEditKind::Typing);
    // Replaces the selection, as a paste or an input method's text does.
    void InsertText(const QString &Text);
    void Replace(std::int64_t From, std::int64_t To, const QString &Text, TEditKind Kind);
    // The same with the bytes the box keeps: UTF-8 with CR LF breaks, as BoxBytes makes them.
    void ReplaceBytes(std::int64_t From, std::int64_t To, std::string_view Bytes, TEditKind Kind);
    // The same with bytes made beforehand (a big paste's), as an edit of its own, taken in
    // without a copy.
    void ReplaceWithBlock(std::int64_t From, std::int64_t To, TTypedBlock &Bytes);
    // The same with a stretch of a copy of this text's table, taken as its pieces; false for a
    // copy of another text.
    bool ReplaceWithPieces(std::int64_t From, std::int64_t To, const TPieceTable &Source,
                           std::int64_t SourceFrom, std::int64_t SourceTo);
    // Moves [From, To) to At, in one step: a drag within the box. As in the toolkit's text edit
    // nothing is selected then, and the caret stays where the text was dropped. At must lie
    // outside the range.
    void MoveText(std::int64_t From, std::int64_t To, std::int64_t At);
    void DeleteSelection();
    void DeleteBackward(bool Word);
    void DeleteForward(bool Word);
    bool CanUndo() const { return document_.CanUndo(); }
    bool CanRedo() const { return document_.CanRedo(); }
    void Undo();
    void Redo();

    // The word round Index of Text by the toolkit's own rule, the one its text edit selects on
    // a double click and tells a screen reader: a run of letters (Han characters included) up
    // to a space or an ASCII punctuation mark, or a run of those marks.
    static std::pair<qsizetype, qsizetype> WordIn(const QString &Text, qsizetype Index);
    // The word, or the paragraph with its line break, at Position, as a double or a triple
    // click selects it.
    std::pair<std::int64_t, std::int64_t> WordAt(std::int64_t Position);
    std::pair<std::int64_t, std::int64_t> ParagraphAt(std::int64_t Position);
    // The start of the word before Position and the end of the one after, as Ctrl with the
    // arrows finds them.
    std::int64_t WordBefore(std::int64_t Position);
    std::int64_t WordAfter(std::int64_t Position);

    // The lines in view, from the top one, which always shows whole.
    TLine TopLine();
    std::int64_t TopStart() const { return top_; }
    void ScrollLines(int Lines);
    void EnsureCaretVisible();
    // Calls Visit for each line in view, top to bottom, with the y of its top, until it returns
    // false.
    void ForEachVisibleLine(const std::function<bool(const TLaidLine &, qreal Y)> &Visit);

    // Geometry, in the view's coordinates.
    std::int64_t PositionAt(QPointF Point);
    // The character's rectangle, or with Caret, a pixel-wide one where the caret there is
    // drawn: within the input method's text, where it shows its caret.
    QRectF CharacterRect(std::int64_t Position, bool Caret = false);
    QRectF CaretRect();

private:
    std::int64_t NextPosition(std::int64_t Position);
    std::int64_t PreviousPosition(std::int64_t Position);
    bool AtEdgeLine(bool Last);
    std::int64_t VerticalPosition(int Lines);
    std::int64_t PagePosition(bool Down);
    bool ScrollPageDown();
    void ScrollPageUp();
    TLine LowestTop(const TLine &Candidate);
    qreal RowOf(const TLine &Line);
    void SetTop(const TLine &Top);
    qreal RowsTop(const TLine &Top) const;
    std::int64_t LineEdge(bool End);
    qreal XOf(const TLaidLine &Laid, std::int64_t Position);
    std::int64_t PositionInLine(const TLaidLine &Laid, qreal X);
    void Changing(std::int64_t From, std::int64_t To);
    void Changed(const TTextChange &Change, bool HadSelection);
    void Apply(const TTextChange &Change);
    // Shows an edit that has happened: the lines, the caret, and the selection's change if any.
    void ShowEdit(const TTextChange &Change, bool SelectionChanged) noexcept;
    void UndoStep(bool Redo);
    void CaretMovedTo(std::int64_t CaretAt, std::int64_t AnchorAt, bool Cancellable = false,
                      bool Show = true);
    // How far below its line's top the caret's row ends: the line's height, or where the input
    // method's text makes the line more than one row, the bottom of the caret's.
    static qreal CaretBottom(const TLaidLine &Laid);
    bool WrapUpTo(std::int64_t Position, bool Cancellable);

    TTextDocument document_;
    TLineLayout layout_;
    QRectF area_;
    QFont font_; // the one asked for, which the layout may still be preparing
    std::int64_t caret_ = 0;
    std::int64_t anchor_ = 0;
    std::int64_t top_ = 0; // where the top line starts
    qreal topShift_ = 0;   // how far below the area's top it is drawn, at a line's start
    std::optional<qreal> goalX_;
    // The caret's row in the view when a run of page keys began, kept while it goes on.
    std::optional<qreal> pageRow_;
    bool wrapping_ = false; // waiting in LongWrap
};
