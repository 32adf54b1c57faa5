// textbox/: the text box behind Memo1.
#include "TextControl.h"

#include "core/TextDecoding.h"

#include <QScopedValueRollback>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// How much of a paragraph round a position is read to find the word there.
constexpr std::int64_t WordReach = 2048;

// Where a line's letters end below its top: its height without the rounding up that spaces
// the lines.
qreal LettersBottom(const TLaidLine &Laid)
{
    const int count = Laid.Layout.lineCount();
    return count > 0 ? Laid.Layout.lineAt(count - 1).naturalTextRect().bottom() : Laid.Height;
}

// The character boundary after (before) Index of a laid line's own characters, which the input
// method's text its layout may show is no part of.
int CursorStep(const TLaidLine &Laid, int Index, bool Next)
{
    const QTextLayout own(Laid.Decoded.Text);
    return Next ? own.nextCursorPosition(Index) : own.previousCursorPosition(Index);
}

} // namespace

TTextControl::TTextControl() : layout_(document_) {}

void TTextControl::SetArea(const QRectF &Value, const QFont &Font)
{
    const bool relayout = Value.width() != area_.width() || Font != font_;
    area_ = Value;
    font_ = Font;
    if (relayout) {
        // Far into a long paragraph the lines of the new format take a while: the old ones stay
        // until the threads have found them, and the box answers meanwhile.
        const TPieceTable &text = document_.Text();
        const std::int64_t far = std::max(top_, caret_);
        if (Listener.LongWrap && text.ParagraphStart(top_) == text.ParagraphStart(far) &&
            far - text.ParagraphStart(far) >= LongWrapBytes) {
            layout_.PrepareFormat(Font, Value.width(), far);
            return;
        }
        layout_.SetFormat(Font, Value.width());
        WrapUpTo(top_, false);
        WrapUpTo(caret_, false);
    }
    top_ = TopLine().Start;
    EnsureCaretVisible();
}

bool TTextControl::TakePreparedFormat()
{
    if (!layout_.TakePreparedFormat())
        return false;
    top_ = TopLine().Start;
    EnsureCaretVisible();
    if (Listener.Scrolled)
        Listener.Scrolled();
    return true;
}

void TTextControl::SetText(TPieceTable Value)
{
    if (Listener.TextChanging)
        Listener.TextChanging(0, document_.Size());
    document_.SetText(std::move(Value));
    layout_.Reset();
    caret_ = anchor_ = top_ = 0;
    topShift_ = 0;
    goalX_.reset();
    if (Listener.TextReset)
        Listener.TextReset();
    CaretMovedTo(0, 0);
}

QString TTextControl::SelectedText() const
{
    return PlainText(document_.Text(), SelectionStart(), SelectionEnd());
}

bool TTextControl::WrapUpTo(std::int64_t Position, bool Cancellable)
{
    // Greedy wrapping finds a line only from the line starts before it: far into a long
    // paragraph that is seconds of work, which the view waits for with the window answering.
    if (wrapping_ || !Listener.LongWrap)
        return true;
    const std::int64_t bytes = layout_.Unwrapped(Position);
    if (bytes < LongWrapBytes)
        return true;
    const QScopedValueRollback<bool> waiting(wrapping_, true);
    return Listener.LongWrap(bytes, Cancellable, [this, Position](auto Until) {
        return layout_.WrapTowards(std::min(Position, document_.Size()), Until);
    });
}

void TTextControl::CaretMovedTo(std::int64_t CaretAt, std::int64_t AnchorAt, bool Cancellable,
                                bool Show)
{
    CaretAt = std::clamp<std::int64_t>(CaretAt, 0, document_.Size());
    AnchorAt = std::clamp<std::int64_t>(AnchorAt, 0, document_.Size());
    if (!WrapUpTo(CaretAt, Cancellable))
        return;
    const bool selectionChanged = CaretAt != caret_ || AnchorAt != anchor_;
    const bool hadSelection = caret_ != anchor_;
    // A run of page keys goes on while the caret stays where the last one put it.
    if (CaretAt != caret_)
        pageRow_.reset();
    caret_ = CaretAt;
    anchor_ = AnchorAt;
    document_.EndStep();
    if (Show)
        EnsureCaretVisible();
    if (Listener.CaretMoved)
        Listener.CaretMoved();
    if (selectionChanged && (hadSelection || caret_ != anchor_) && Listener.SelectionChanged)
        Listener.SelectionChanged();
}

void TTextControl::SetSelection(std::int64_t AnchorAt, std::int64_t CaretAt)
{
    goalX_.reset();
    CaretMovedTo(CaretAt, AnchorAt, true);
}

void TTextControl::SelectAll()
{
    // As in the toolkit's text edit, the view stays where it is.
    goalX_.reset();
    CaretMovedTo(document_.Size(), 0, true, false);
}

void TTextControl::MoveTo(std::int64_t Position, bool Select)
{
    goalX_.reset();
    CaretMovedTo(Position, Select ? anchor_ : Position, true);
}

void TTextControl::Move(TMove Move, bool Select)
{
    std::int64_t to = caret_;
    bool vertical = false;
    switch (Move) {
    case TMove::NextCharacter:
        to = HasSelection() && !Select ? SelectionEnd() : NextPosition(caret_);
        break;
    case TMove::PreviousCharacter:
        to = HasSelection() && !Select ? SelectionStart() : PreviousPosition(caret_);
        break;
    case TMove::NextWord:
        to = WordAfter(caret_);
        break;
    case TMove::PreviousWord:
        to = WordBefore(caret_);
        break;
    case TMove::NextLine:
    case TMove::PreviousLine:
        // As in the toolkit's text edit, on the last (first) line the caret and the selection
        // stay, shown, and Shift takes the selection to the text's end (start).
        if (AtEdgeLine(Move == TMove::NextLine)) {
            if (!Select) {
                EnsureCaretVisible();
                return;
            }
            to = Move == TMove::NextLine ? document_.Size() : 0;
            break;
        }
        to = VerticalPosition(Move == TMove::NextLine ? 1 : -1);
        vertical = true;
        break;
    case TMove::NextPage:
    case TMove::PreviousPage: {
        // The text pages on; from the last (first) line the caret does not move.
        const bool atEdge = AtEdgeLine(Move == TMove::NextPage);
        to = PagePosition(Move == TMove::NextPage);
        if (atEdge) {
            EnsureCaretVisible();
            return;
        }
        vertical = true;
        break;
    }
    case TMove::LineStart:
    case TMove::LineEnd:
        to = LineEdge(Move == TMove::LineEnd);
        break;
    case TMove::TextStart:
        to = 0;
        break;
    case TMove::TextEnd:
        to = document_.Size();
        break;
    }
    const std::optional<qreal> goal = goalX_;
    const std::optional<qreal> row = pageRow_;
    MoveTo(to, Select);
    if (vertical)
        goalX_ = goal;
    if (Move == TMove::NextPage || Move == TMove::PreviousPage)
        pageRow_ = row;
}

bool TTextControl::AtEdgeLine(bool Last)
{
    const TLine line = layout_.LineAt(caret_);
    return !(Last ? layout_.Next(line) : layout_.Previous(line));
}

std::int64_t TTextControl::NextPosition(std::int64_t Position)
{
    const TLine line = layout_.LineAt(Position);
    const auto laid = layout_.Laid(line);
    const qsizetype index = laid->Decoded.IndexOf(Position - line.Start);
    if (index < laid->Decoded.Text.size()) {
        const int next = CursorStep(*laid, int(index), true);
        return line.Start + laid->Decoded.Offsets[std::size_t(next)];
    }
    return Position < document_.Size() ? Position + 2 : Position;
}

std::int64_t TTextControl::PreviousPosition(std::int64_t Position)
{
    const TLine line = layout_.LineAt(Position);
    const auto laid = layout_.Laid(line);
    const qsizetype index = laid->Decoded.IndexOf(Position - line.Start);
    if (index > 0) {
        const int previous = CursorStep(*laid, int(index), false);
        return line.Start + laid->Decoded.Offsets[std::size_t(previous)];
    }
    if (Position == 0)
        return 0;
    if (Position == line.ParagraphStart)
        return Position - 2;
    const std::optional<TLine> before = layout_.Previous(line);
    const auto previous = layout_.Laid(*before);
    const int last = CursorStep(*previous, int(previous->Decoded.Text.size()), false);
    return before->Start + previous->Decoded.Offsets[std::size_t(last)];
}

namespace {

// The stretch of a paragraph round a position that word boundaries are looked for in, from a
// line start to a line end, so that it starts and ends at characters.
struct TWordWindow
{
    std::int64_t Start = 0;
    TDecoded Decoded;
};

TWordWindow WordWindow(TLineLayout &Layout, const TPieceTable &Text, std::int64_t Position)
{
    const TLine here = Layout.LineAt(Position);
    const TLine first = Layout.LineAt(std::max(here.ParagraphStart, Position - WordReach));
    const TLine last = Layout.LineAt(std::min(here.ParagraphEnd, Position + WordReach));
    return {first.Start, DecodeRange(Text, first.Start, last.End)};
}

} // namespace

std::int64_t TTextControl::WordAfter(std::int64_t Position)
{
    const TWordWindow window = WordWindow(layout_, document_.Text(), Position);
    const qsizetype index = window.Decoded.IndexOf(Position - window.Start);
    if (index >= window.Decoded.Text.size())
        return NextPosition(Position);
    QTextLayout words(window.Decoded.Text);
    const int next = words.nextCursorPosition(int(index), QTextLayout::SkipWords);
    return window.Start + window.Decoded.Offsets[std::size_t(next)];
}

std::int64_t TTextControl::WordBefore(std::int64_t Position)
{
    const TWordWindow window = WordWindow(layout_, document_.Text(), Position);
    const qsizetype index = window.Decoded.IndexOf(Position - window.Start);
    if (index == 0)
        return PreviousPosition(Position);
    QTextLayout words(window.Decoded.Text);
    const int previous = words.previousCursorPosition(int(index), QTextLayout::SkipWords);
    return window.Start + window.Decoded.Offsets[std::size_t(previous)];
}

std::pair<qsizetype, qsizetype> TTextControl::WordIn(const QString &Text, qsizetype Index)
{
    QTextDocument document;
    document.setPlainText(Text);
    QTextCursor cursor(&document);
    cursor.setPosition(int(std::clamp<qsizetype>(Index, 0, Text.size())));
    cursor.select(QTextCursor::WordUnderCursor);
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

std::pair<std::int64_t, std::int64_t> TTextControl::WordAt(std::int64_t Position)
{
    const TWordWindow window = WordWindow(layout_, document_.Text(), Position);
    const auto [start, end] =
        WordIn(window.Decoded.Text, window.Decoded.IndexOf(Position - window.Start));
    const auto at = [&](qsizetype I) {
        return window.Start + window.Decoded.Offsets[std::size_t(I)];
    };
    return {at(start), at(end)};
}

std::pair<std::int64_t, std::int64_t> TTextControl::ParagraphAt(std::int64_t Position)
{
    const TLine line = layout_.LineAt(Position);
    return {line.ParagraphStart, std::min(document_.Size(), line.ParagraphEnd + 2)};
}

qreal TTextControl::XOf(const TLaidLine &Laid, std::int64_t Position)
{
    const int index = Laid.LayoutIndex(Laid.Decoded.IndexOf(Position - Laid.Line.Start));
    const QTextLine line = Laid.Layout.lineForTextPosition(index);
    // Spaces hanging past the edge count as at the edge.
    return line.isValid() ? std::min(line.cursorToX(index), area_.width()) : 0;
}

std::int64_t TTextControl::PositionInLine(const TLaidLine &Laid, qreal X)
{
    // As the toolkit's text edit finds it: in the line laid out as wrapped, the next line's
    // characters after it. Past the end of a line that wraps that is the place before its last
    // character or space; in tabs at its end, it goes by their middle.
    const QString &text = Laid.Decoded.Text;
    QString wrapped = text;
    if (!Laid.Line.EndsParagraph())
        wrapped += layout_.Laid(*layout_.Next(Laid.Line))->Decoded.Text;
    QTextLayout layout(wrapped, layout_.Font());
    layout.setTextOption(LineOption(layout_.Direction(Laid.Line)));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(layout_.Width());
    // The next line's start, so that this one is not the last.
    layout.createLine();
    layout.endLayout();
    const qsizetype index = std::clamp<qsizetype>(line.xToCursor(X), 0, text.size());
    return Laid.Line.Start + Laid.Decoded.Offsets[std::size_t(index)];
}

std::int64_t TTextControl::VerticalPosition(int Lines)
{
    const TLine start = layout_.LineAt(caret_);
    if (!goalX_)
        goalX_ = XOf(*layout_.Laid(start), caret_);
    return PositionInLine(*layout_.Laid(layout_.Offset(start, Lines)), *goalX_);
}

std::int64_t TTextControl::LineEdge(bool End)
{
    const TLine line = layout_.LineAt(caret_);
    if (!End)
        return line.Start;
    if (line.EndsParagraph())
        return line.End;
    // A line that wrapped at a space ends before it, so that the caret stays on the line.
    const auto laid = layout_.Laid(line);
    const QString &text = laid->Decoded.Text;
    const qsizetype end = text.size();
    if (end == 0 || !text.at(end - 1).isSpace())
        return line.End;
    return line.Start + laid->Decoded.Offsets[std::size_t(end - 1)];
}

void TTextControl::Type(const QString &Text, TEditKind Kind)
{
    const std::string bytes = BoxBytes(Text);
    if (!document_.Fits(SelectionEnd() - SelectionStart(), std::int64_t(bytes.size()))) {
        if (Listener.Beep)
            Listener.Beep();
        return;
    }
    ReplaceBytes(SelectionStart(), SelectionEnd(), bytes, Kind);
}

void TTextControl::InsertText(const QString &Text)
{
    Replace(SelectionStart(), SelectionEnd(), Text, TEditKind::Other);
}

void TTextControl::MoveText(std::int64_t From, std::int64_t To, std::int64_t At)
{
    Changing(std::min(From, At), std::max(To, At));
    const bool hadSelection = HasSelection();
    const TTextChange change = document_.Move(From, To, At, caret_);
    // At is where the moved text ends when it went further on, and where it starts when back.
    caret_ = anchor_ = At;
    goalX_.reset();
    ShowEdit(change, hadSelection);
}

void TTextControl::Replace(std::int64_t From, std::int64_t To, const QString &Text, TEditKind Kind)
{
    ReplaceBytes(From, To, BoxBytes(Text), Kind);
}

void TTextControl::ReplaceBytes(std::int64_t From, std::int64_t To, std::string_view Bytes,
                                TEditKind Kind)
{
    const bool hadSelection = HasSelection();
    Changing(From, To);
    Changed(document_.Replace(From, To, Bytes, Kind, caret_), hadSelection);
}

void TTextControl::ReplaceWithBlock(std::int64_t From, std::int64_t To, TTypedBlock &Bytes)
{
    const bool hadSelection = HasSelection();
    Changing(From, To);
    Changed(document_.ReplaceWithBlock(From, To, Bytes, caret_), hadSelection);
}

bool TTextControl::ReplaceWithPieces(std::int64_t From, std::int64_t To, const TPieceTable &Source,
                                     std::int64_t SourceFrom, std::int64_t SourceTo)
{
    const bool hadSelection = HasSelection();
    Changing(From, To);
    const std::optional<TTextChange> change =
        document_.ReplaceWithPieces(From, To, Source, SourceFrom, SourceTo, caret_);
    if (!change)
        return false;
    Changed(*change, hadSelection);
    return true;
}

void TTextControl::Changed(const TTextChange &Change, bool HadSelection)
{
    caret_ = anchor_ = Change.From + Change.Inserted;
    goalX_.reset();
    // A run of typing or deleting goes on from here; only a move of the caret ends it.
    ShowEdit(Change, HadSelection);
}

void TTextControl::ShowEdit(const TTextChange &Change, bool SelectionChanged) noexcept
{
    // The edit has happened whole; what is left only shows it. Out of memory here, the lines are
    // found again as they are drawn, and the caret and the screen reader hear of the next move.
    pageRow_.reset();
    try {
        Apply(Change);
        WrapUpTo(caret_, false);
        EnsureCaretVisible();
        if (Listener.CaretMoved)
            Listener.CaretMoved();
        if (SelectionChanged && Listener.SelectionChanged)
            Listener.SelectionChanged();
    } catch (const std::bad_alloc &) {
        layout_.Reset();
    }
}

void TTextControl::Changing(std::int64_t From, std::int64_t To)
{
    if (Listener.TextChanging)
        Listener.TextChanging(From, To);
}

void TTextControl::Apply(const TTextChange &Change)
{
    layout_.Edited(Change);
    if (top_ > Change.From)
        top_ = std::max(Change.From, top_ + Change.Delta());
    if (Listener.TextChanged)
        Listener.TextChanged(Change);
}

void TTextControl::DeleteSelection()
{
    if (HasSelection())
        Replace(SelectionStart(), SelectionEnd(), QString(), TEditKind::Other);
}

void TTextControl::DeleteBackward(bool Word)
{
    if (HasSelection()) {
        DeleteSelection();
        return;
    }
    const std::int64_t from = Word ? WordBefore(caret_) : PreviousPosition(caret_);
    if (from < caret_)
        Replace(from, caret_, QString(), Word ? TEditKind::Other : TEditKind::Deleting);
}

void TTextControl::DeleteForward(bool Word)
{
    if (HasSelection()) {
        DeleteSelection();
        return;
    }
    const std::int64_t to = Word ? WordAfter(caret_) : NextPosition(caret_);
    if (to > caret_)
        Replace(caret_, to, QString(), Word ? TEditKind::Other : TEditKind::Deleting);
}

void TTextControl::Undo()
{
    UndoStep(false);
}

void TTextControl::Redo()
{
    UndoStep(true);
}

void TTextControl::UndoStep(bool Redo)
{
    const std::optional<TTextChange> next = Redo ? document_.NextRedo() : document_.NextUndo();
    if (!next)
        return;
    Changing(next->From, next->From + next->Removed);
    const auto step = Redo ? document_.Redo(caret_) : document_.Undo(caret_);
    // As in the toolkit's text edit, the caret goes to the end of what the step put back (the
    // start of what it took out), with nothing selected.
    goalX_.reset();
    const bool selectionGone = HasSelection();
    caret_ = anchor_ =
        std::clamp<std::int64_t>(step->Change.From + step->Change.Inserted, 0, document_.Size());
    ShowEdit(step->Change, selectionGone);
}

TLine TTextControl::TopLine()
{
    const TLine top = layout_.LineAt(std::min(top_, document_.Size()));
    top_ = top.Start;
    return top;
}

qreal TTextControl::RowsTop(const TLine &Top) const
{
    // The margin above the text scrolls away with it, as in the toolkit's text edit.
    if (Top.Start == 0)
        return area_.top() + TopMargin;
    return area_.top() + (Top.Start == top_ ? topShift_ : 0);
}

void TTextControl::SetTop(const TLine &Top)
{
    // The toolkit's text edit scrolls by whole pixels from where it stood to where the letters
    // of the line above the new top end; within a paragraph they end a fraction above it, so
    // scrolled down to such a line the text stands a pixel lower than scrolled up to it.
    if (Top.Start == top_)
        return;
    const bool down = Top.Start > top_;
    topShift_ = 0;
    if (Top.Start != Top.ParagraphStart) {
        const auto above = layout_.Laid(*layout_.Previous(Top));
        const qreal gap = above->Height - LettersBottom(*above);
        topShift_ = down ? std::ceil(gap) : std::floor(gap);
    }
    top_ = Top.Start;
}

void TTextControl::ScrollLines(int Lines)
{
    const TLine to = layout_.Offset(TopLine(), Lines);
    SetTop(Lines > 0 ? LowestTop(to) : to);
    if (Listener.Scrolled)
        Listener.Scrolled();
}

void TTextControl::ForEachVisibleLine(const std::function<bool(const TLaidLine &, qreal)> &Visit)
{
    std::optional<TLine> line = TopLine();
    qreal y = RowsTop(*line);
    while (line && y < area_.bottom()) {
        const auto laid = layout_.Laid(*line);
        if (!Visit(*laid, y))
            return;
        y += laid->Height;
        line = layout_.Next(*line);
    }
}

void TTextControl::EnsureCaretVisible()
{
    const TLine caret = layout_.LineAt(caret_);
    const TLine top = TopLine();
    if (caret.Start < top.Start) {
        SetTop(caret);
    } else {
        // Visible when it shows whole below the top; else it becomes the last line that does.
        bool visible = false;
        qreal y = RowsTop(top);
        for (std::optional<TLine> line = top; line; line = layout_.Next(*line)) {
            const auto laid = layout_.Laid(*line);
            if (y + (*line == caret ? CaretBottom(*laid) : laid->Height) > area_.bottom() &&
                !(*line == top))
                break;
            if (*line == caret) {
                visible = true;
                break;
            }
            y += laid->Height;
        }
        if (visible)
            return;
        TLine newTop = caret;
        qreal used = CaretBottom(*layout_.Laid(caret));
        while (const std::optional<TLine> previous = layout_.Previous(newTop)) {
            used += layout_.Laid(*previous)->Height;
            if (RowsTop(*previous) + used > area_.bottom())
                break;
            newTop = *previous;
        }
        SetTop(newTop);
    }
    if (Listener.Scrolled)
        Listener.Scrolled();
}

qreal TTextControl::CaretBottom(const TLaidLine &Laid)
{
    if (Laid.PreeditAt < 0)
        return Laid.Height;
    const QTextLine row = Laid.Layout.lineForTextPosition(Laid.CaretIndex(Laid.PreeditAt));
    return row.isValid() ? row.y() + row.height() : Laid.Height;
}

qreal TTextControl::RowOf(const TLine &Line)
{
    // A line's top, from the top of the area: negative above the view.
    TLine at = TopLine();
    qreal y = RowsTop(at) - area_.top();
    while (at.Start < Line.Start) {
        const std::optional<TLine> next = layout_.Next(at);
        if (!next)
            break;
        y += layout_.Laid(at)->Height;
        at = *next;
    }
    while (at.Start > Line.Start) {
        const std::optional<TLine> previous = layout_.Previous(at);
        if (!previous)
            break;
        at = *previous;
        y -= layout_.Laid(at)->Height;
    }
    return y;
}

TLine TTextControl::LowestTop(const TLine &Candidate)
{
    // Candidate, or the line above it from which the rest of the text shows with the margin
    // below it: as in the toolkit's text edit, the text scrolls no further.
    const qreal room = area_.height() - 2 * TopMargin - 1;
    TLine last = Candidate;
    qreal below = 0;
    for (;;) {
        below += layout_.Laid(last)->Height;
        if (below > room)
            return Candidate;
        const std::optional<TLine> next = layout_.Next(last);
        if (!next)
            break;
        last = *next;
    }
    TLine top = last;
    below = layout_.Laid(last)->Height;
    while (const std::optional<TLine> previous = layout_.Previous(top)) {
        below += layout_.Laid(*previous)->Height;
        if (below > room)
            break;
        top = *previous;
    }
    return top;
}

bool TTextControl::ScrollPageDown()
{
    // As the toolkit's text edit pages: by paragraphs while they show whole, then the first
    // line of the next that does not brings it to the top; nothing moves while the text's last
    // paragraph shows whole.
    const qreal height = area_.height();
    TLine first = TopLine();
    qreal y = RowsTop(first) - area_.top();
    for (;;) {
        TLine at = first;
        qreal bottom = y;
        std::optional<TLine> next;
        for (;;) {
            bottom += layout_.Laid(at)->Height;
            next = layout_.Next(at);
            if (at.EndsParagraph() || !next || bottom > height)
                break;
            at = *next;
        }
        if (!at.EndsParagraph() || bottom + (next ? 0 : TopMargin) > height)
            break;
        if (!next)
            return false;
        first = *next;
        y = bottom;
    }
    TLine top = first;
    for (;;) {
        const auto laid = layout_.Laid(top);
        if (y + LettersBottom(*laid) > height || top.EndsParagraph())
            break;
        y += laid->Height;
        top = *layout_.Next(top);
    }
    SetTop(LowestTop(top));
    if (Listener.Scrolled)
        Listener.Scrolled();
    return true;
}

void TTextControl::ScrollPageUp()
{
    // The first line whose top is at most a page above the view comes to the top; as in the
    // toolkit's text edit, the last line of the paragraph before the top one does instead when
    // that paragraph's rest lies higher.
    const qreal height = area_.height();
    const TLine top = TopLine();
    TLine at = top;
    qreal y = RowsTop(top) - area_.top();
    while (y >= -height) {
        const std::optional<TLine> previous = layout_.Previous(at);
        if (!previous)
            break;
        at = *previous;
        y -= layout_.Laid(at)->Height;
    }
    if (y < -height) {
        const TLine next = *layout_.Next(at);
        if (!at.EndsParagraph() || next.Start != top.ParagraphStart)
            at = next;
    }
    SetTop(at);
    if (Listener.Scrolled)
        Listener.Scrolled();
}

std::int64_t TTextControl::PagePosition(bool Down)
{
    // The caret keeps the row it had when the paging began: it goes down (up) line by line
    // until its line's top is at or below (above) that row once the text has moved by a page.
    // Where the text does not move, it goes to the last (first) line.
    EnsureCaretVisible();
    const TLine caret = layout_.LineAt(caret_);
    if (!goalX_)
        goalX_ = XOf(*layout_.Laid(caret), caret_);
    if (!pageRow_)
        pageRow_ = RowOf(caret);
    qreal row = *pageRow_;
    if (Down && !ScrollPageDown())
        row = std::numeric_limits<qreal>::max();
    if (!Down) {
        if (TopLine().Start == 0)
            row = std::numeric_limits<qreal>::lowest();
        ScrollPageUp();
    }
    // Line by line as the caret keys go: where one lands at the end of a line that wraps, the
    // caret is at the next one's start, and the next step may not move it at all.
    std::int64_t at = caret_;
    for (;;) {
        const TLine line = layout_.LineAt(at);
        const std::optional<TLine> step = Down ? layout_.Next(line) : layout_.Previous(line);
        if (!step)
            break;
        const std::int64_t next = PositionInLine(*layout_.Laid(*step), *goalX_);
        if (next == at)
            break;
        at = next;
        const qreal y = RowOf(layout_.LineAt(at));
        if (Down ? y >= row : y <= row)
            break;
    }
    return at;
}

std::int64_t TTextControl::PositionAt(QPointF Point)
{
    // As in the toolkit's text edit: above the text's first line is its start, below its last
    // line its end, and above or below the view the lines there. A point far off is taken a
    // few pages off.
    const qreal reach = 4 * std::max<qreal>(area_.height(), 1);
    const qreal pointY = std::clamp(Point.y(), area_.top() - reach, area_.bottom() + reach);
    TLine line = TopLine();
    qreal y = RowsTop(line);
    while (pointY < y) {
        const std::optional<TLine> previous = layout_.Previous(line);
        if (!previous)
            return 0;
        line = *previous;
        y -= layout_.Laid(line)->Height;
    }
    for (;;) {
        const qreal height = layout_.Laid(line)->Height;
        if (pointY < y + height)
            break;
        const std::optional<TLine> next = layout_.Next(line);
        if (!next)
            return document_.Size();
        y += height;
        line = *next;
    }
    return PositionInLine(*layout_.Laid(line), Point.x() - area_.left());
}

QRectF TTextControl::CharacterRect(std::int64_t Position, bool Caret)
{
    // A position beyond either end asks of the nearest one there is.
    Position = std::clamp<std::int64_t>(Position, 0, document_.Size());
    const TLine target = layout_.LineAt(Position);
    std::optional<QRectF> rect;
    qreal bottom = RowsTop(TopLine());
    const auto rectIn = [&](const TLaidLine &Laid, qreal Y) {
        const qsizetype at = Laid.Decoded.IndexOf(Position - Laid.Line.Start);
        const int index = Caret ? Laid.CaretIndex(at) : Laid.LayoutIndex(at);
        const QTextLine line = Laid.Layout.lineForTextPosition(index);
        const qreal x = area_.left() + line.cursorToX(index);
        const qreal next = !Caret && at < Laid.Decoded.Text.size()
                               ? area_.left() + line.cursorToX(Laid.LayoutIndex(at + 1))
                               : x + 1;
        return QRectF(std::min(x, next), Y + line.y(), std::max<qreal>(1, std::abs(next - x)),
                      line.height());
    };
    ForEachVisibleLine([&](const TLaidLine &Laid, qreal Y) {
        bottom = Y + Laid.Height;
        if (Laid.Line == target) {
            rect = rectIn(Laid, Y);
            return false;
        }
        return true;
    });
    if (rect)
        return *rect;
    // Off screen: above the top, or below the last line.
    const auto laid = layout_.Laid(target);
    return rectIn(*laid,
                  target.Start < TopLine().Start ? RowsTop(TopLine()) - laid->Height : bottom);
}

QRectF TTextControl::CaretRect()
{
    return CharacterRect(caret_, true);
}
