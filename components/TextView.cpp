/*
 * Shows and edits a text kept as a piece table, where the caret, the anchor and the top line are
 * byte positions, while Qt's layouts count characters of decoded blocks. Keys, mouse, input method
 * and screen reader are turned into byte positions and end in a caret move or in Replace, which
 * saves the undo state before it touches the table. After a change, stale layouts have to go
 * first, then the view scrolls to the caret, then the caret's move is announced. Painting and hit
 * testing walk down from the top line and lay out just the blocks they reach, through one shared
 * cache.
 */
#include "TextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Qt's text documents leave this margin round the text; the old text edit did too, and the
// lines wrap at the same places.
constexpr qreal Margin = 4;
// Layouts kept for lines not on screen, so that moving about reuses them.
constexpr std::size_t KeptLayouts = 64;

// The bytes a text takes in the box: UTF-8, each line break CR LF.
std::string BoxBytes(const QString &text)
{
    // The CR LF pairs go first: were lone CRs replaced before them, a pair would turn into two
    // breaks. "a\r\nb\rc" becomes "a\nb\nc" here and leaves as "a\r\nb\r\nc".
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(u'\r', u'\n');
    normal.replace(QChar::ParagraphSeparator, u'\n');
    normal.replace(QChar::LineSeparator, u'\n');
    const QByteArray utf8 = normal.toUtf8();
    std::string bytes;
    bytes.reserve(std::size_t(utf8.size()));
    // Going byte by byte is enough, since no byte of a multi-byte UTF-8 character equals '\n'.
    for (char c : utf8) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

// A copy of part of the text, decoded only when someone pastes it: a selection of the whole of a
// big text costs nothing until then. The table is a snapshot, so later edits do not change it.
class TTextMime : public QMimeData
{
public:
    TTextMime(TPieceTable text, std::int64_t from, std::int64_t to)
        : text_(std::move(text)), from_(from), to_(to)
    {
    }
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mimeType) const override
    {
        return mimeType == QLatin1String("text/plain");
    }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType != QLatin1String("text/plain"))
            return {};
        // Decoded at the first request and kept, so that asking again, or for the other type, does
        // not decode the range a second time.
        if (!decoded_)
            decoded_ = TTextBlocks::PlainText(text_, from_, to_);
        if (type.id() == QMetaType::QByteArray)
            return decoded_->toUtf8();
        return *decoded_;
    }

private:
    TPieceTable text_;
    std::int64_t from_;
    std::int64_t to_;
    mutable std::optional<QString> decoded_;
};

// What a screen reader sees of the box: its text, caret and selection, editable. Offsets count
// the characters of the view's accessible window (the whole text when it is short).
class TTextViewAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface
{
public:
    explicit TTextViewAccessible(TTextView *view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    // Qt asks here for the text interfaces. The casts matter: with several base classes each
    // interface sits at its own address in the object, so returning plain "this" would hand out a
    // wrong pointer.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Window().Decoded.Text;
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int *start, int *end) const override
    {
        *start = *end = 0;
        // There is one selection at most, number 0. For another index, or with caret and anchor
        // together, both results stay 0.
        if (index != 0 || View()->CaretPosition() == View()->AnchorPosition())
            return;
        const auto [from, to] = std::minmax(View()->CaretPosition(), View()->AnchorPosition());
        *start = Offset(from);
        *end = Offset(to);
    }
    int selectionCount() const override
    {
        return View()->CaretPosition() == View()->AnchorPosition() ? 0 : 1;
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override
    {
        // Collapses the selection onto the caret, which stays where it is.
        View()->SetSelection(View()->CaretPosition(), View()->CaretPosition());
    }
    void setSelection(int, int start, int end) override
    {
        // Both offsets are turned into positions before SetSelection runs, because that call drops
        // the window they are counted in.
        View()->SetSelection(Position(start), Position(end));
    }
    int cursorPosition() const override { return Offset(View()->CaretPosition()); }
    void setCursorPosition(int position) override
    {
        const std::int64_t at = Position(position);
        View()->SetSelection(at, at);
    }
    QString text(int start, int end) const override
    {
        return Window().Decoded.Text.mid(start, end - start);
    }
    int characterCount() const override { return int(Window().Decoded.Text.size()); }
    QRect characterRect(int offset) const override
    {
        // CharacterRect answers in the view's coordinates, while the accessibility interface works
        // in screen coordinates; offsetAtPoint maps the other way.
        const QRect r = View()->CharacterRect(Position(offset));
        return QRect(View()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return Offset(View()->PositionAtPoint(View()->mapFromGlobal(point)));
    }
    // Moves the caret to the start of the substring, which drops a selection; the scrolling comes
    // from SetSelection making the caret visible.
    void scrollToSubstring(int start, int) override { setCursorPosition(start); }
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }

    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString &text) override
    {
        // Replaces by selecting the range and inserting over it, so the change goes through the
        // same undo and layout steps as other edits. Equal offsets make it an insertion, an empty
        // text a deletion; the caret ends after the new text.
        View()->SetSelection(Position(start), Position(end));
        View()->InsertText(text);
    }

private:
    TTextView *View() const { return static_cast<TTextView *>(widget()); }
    // The reference holds until the view drops its window, which a caret move, a scroll or an edit
    // does, so it is fetched anew for each call.
    const TTextView::TWindow &Window() const { return View()->AccessibleWindow(); }
    int Offset(std::int64_t position) const
    {
        const auto &w = Window();
        // A position outside the window is reported as its nearest end, so a caret far from the
        // window still gets a valid offset.
        if (position <= w.Start)
            return 0;
        if (position >= w.End)
            return int(w.Decoded.Text.size());
        return int(w.Decoded.IndexOf(position - w.Start));
    }
    std::int64_t Position(int offset) const
    {
        const auto &w = Window();
        // Offsets has one entry more than Text has characters, the last being the window's end, so
        // an offset equal to the text's length is a valid index.
        const auto index = std::size_t(std::clamp<int>(offset, 0, int(w.Decoded.Text.size())));
        return w.Start + w.Decoded.Offsets[index];
    }
};

QAccessibleInterface *AccessibleFor(const QString &className, QObject *object)
{
    // Qt calls this with a class name and an object. Null means the class is not handled here; a
    // returned interface belongs to Qt's accessibility cache.
    if (className == QLatin1String("TTextView") && object && object->isWidgetType())
        return new TTextViewAccessible(static_cast<TTextView *>(object));
    return nullptr;
}

} // namespace

TTextView::TTextView(QWidget *Parent) : QFrame(Parent)
{
    // A static local, so the factory is installed once however many views are made.
    static const bool factory = [] {
        QAccessible::installFactory(AccessibleFor);
        return true;
    }();
    (void)factory;
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Key presses are not to be merged while the box is busy: keyPressEvent handles one press at a
    // time.
    setAttribute(Qt::WA_KeyCompression, false);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setCursor(Qt::IBeamCursor);
}

TTextView::~TTextView() = default;

void TTextView::SetText(TPieceTable Text)
{
    text_ = std::move(Text);
    caret_ = anchor_ = 0;
    topStart_ = 0;
    topIndex_ = 0;
    // The saved states hold tables of the old text, so neither undo nor redo can lead back across
    // a new text.
    undo_.clear();
    redo_.clear();
    typingEnd_.reset();
    goalX_.reset();
    // Layouts have to be renewed before CaretMoved: it can make the input method or a screen
    // reader ask for text and rectangles, and a cached layout with the same start and end as a new
    // block would pass for it.
    TextChanged();
    CaretMoved();
}

QString TTextView::toPlainText() const
{
    return TTextBlocks::PlainText(text_, 0, text_.Size());
}

void TTextView::setPlainText(const QString &Text)
{
    TPieceTable table;
    table.Insert(0, BoxBytes(Text));
    SetText(std::move(table));
}

void TTextView::appendPlainText(const QString &Text)
{
    // The break goes in front of the added text, and not at all when the box is empty, so the text
    // never gets an empty first line from it.
    const std::string bytes = (text_.Size() > 0 ? "\r\n" : "") + BoxBytes(Text);
    SaveUndo(TEdit::Other, text_.Size(), text_.Size());
    const std::int64_t end = text_.Size();
    text_.Insert(end, bytes);
    // The change starts at the old end. With "hello" in the box, appending "x" inserts three bytes
    // at 5, and layouts of blocks ending before 5 stay. Caret and selection are left alone.
    TextChanged(end);
}

void TTextView::setCursorWidth(int Width)
{
    // A width of 0 hides the caret, since paintEvent draws it just for widths above 0.
    cursorWidth_ = Width;
    update();
}

void TTextView::SetSelection(std::int64_t Anchor, std::int64_t Caret)
{
    // Positions past either end are brought back into the text. They are not moved to a character
    // boundary, so callers have to pass one.
    anchor_ = std::clamp<std::int64_t>(Anchor, 0, text_.Size());
    caret_ = std::clamp<std::int64_t>(Caret, 0, text_.Size());
    // Ends the run of typing or deleting: the next edit gets an undo step of its own even if it
    // happens at the same place.
    typingEnd_.reset();
    goalX_.reset();
    EnsureCaretVisible();
    CaretMoved();
    SelectionChanged();
}

QString TTextView::SelectedText() const
{
    const auto [from, to] = std::minmax(caret_, anchor_);
    return TTextBlocks::PlainText(text_, from, to);
}

void TTextView::InsertText(const QString &Text)
{
    // minmax gives references to caret_ and anchor_ themselves, not copies. Replace takes its
    // positions by value, so its changes to the two members cannot shift the range halfway
    // through.
    const auto [from, to] = std::minmax(caret_, anchor_);
    Replace(from, to, Text, TEdit::Other);
}

void TTextView::Undo()
{
    if (undo_.empty())
        return;
    // The present state goes to the other stack before it is overwritten, so Redo can return to
    // it. A state is a copy of the table with its caret, not a record of the edit.
    redo_.push_back({text_, caret_, anchor_});
    TState state = std::move(undo_.back());
    undo_.pop_back();
    Restore(state);
}

void TTextView::Redo()
{
    if (redo_.empty())
        return;
    undo_.push_back({text_, caret_, anchor_});
    TState state = std::move(redo_.back());
    redo_.pop_back();
    Restore(state);
}

void TTextView::Restore(const TState &State)
{
    // The caret goes back where it stood, with nothing selected.
    text_ = State.Text;
    caret_ = anchor_ = State.Caret;
    // The next edit must not join a run from before the undo; it has to save this state and clear
    // the redo stack.
    typingEnd_.reset();
    TextChanged();
    CaretMoved();
}

void TTextView::Cut()
{
    if (caret_ == anchor_)
        return;
    // Copying comes first, because the deletion leaves nothing selected.
    Copy();
    DeleteSelection();
}

void TTextView::Copy() const
{
    if (caret_ == anchor_)
        return;
    const auto [from, to] = std::minmax(caret_, anchor_);
    // The clipboard takes ownership of the object, which holds its own copy of the table and so
    // outlasts later edits.
    QGuiApplication::clipboard()->setMimeData(MimeOf(from, to));
}

void TTextView::Paste()
{
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.isEmpty())
        InsertText(pasted);
}

void TTextView::DeleteSelection()
{
    // Without this test, an empty insertion at the caret would still save an undo step that
    // changes nothing.
    if (caret_ != anchor_)
        InsertText(QString());
}

void TTextView::SelectAll()
{
    // The caret goes to the end, so the view scrolls there too.
    SetSelection(0, text_.Size());
}

QMimeData *TTextView::MimeOf(std::int64_t From, std::int64_t To) const
{
    return new TTextMime(text_, From, To);
}

QRectF TTextView::TextArea() const
{
    return QRectF(contentsRect()).adjusted(Margin, Margin, -Margin, -Margin);
}

TTextView::TLaid &TTextView::Laid(const TBlock &Block) const
{
    // A layout depends on its bytes alone: a block before an edit keeps it even though its
    // paragraph's end moved.
    auto found = laid_.find(Block.Start);
    // The key is the block's start, and an equal end counts as the same bytes. That holds because
    // Relayout has already removed the layouts an edit could have changed.
    if (found != laid_.end() && found->second->Block.End == Block.End) {
        found->second->Block = Block;
        return *found->second;
    }
    // A miss with more than 64 layouts held drops them all, so a reference from an earlier call
    // must not be used after a call that may lay out another block.
    if (laid_.size() > KeptLayouts)
        laid_.clear();
    auto laid = std::make_unique<TLaid>();
    laid->Block = Block;
    laid->Decoded = TTextBlocks::Decode(text_, Block.Start, Block.End);
    QTextLayout &layout = laid->Layout;
    layout.setText(laid->Decoded.Text);
    layout.setFont(font());
    QTextOption option;
    // Breaks between words where it can, and inside a word wider than the box, so no line runs out
    // of view.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(80);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    // Keeps the shaped text after endLayout, so that painting and caret queries do not have to
    // shape it again.
    layout.setCacheEnabled(true);
    // Where two blocks of a long paragraph meet, the caret's position is the end of one and the
    // start of the other. Asking BlockAt puts the text being composed into one of them instead of
    // both.
    if (!preedit_.isEmpty() && caret_ >= Block.Start && caret_ <= Block.End &&
        TTextBlocks::BlockAt(text_, caret_) == Block) {
        const int at = int(laid->Decoded.IndexOf(caret_ - Block.Start));
        layout.setPreeditArea(at, preedit_);
        // The input method counts its formats from the start of its own text, the layout from the
        // start of the block. With the caret at index 7, a format starting at 2 starts at 9. A
        // copy is shifted, as the block may be laid out again.
        QList<QTextLayout::FormatRange> formats = preeditFormats_;
        for (QTextLayout::FormatRange &range : formats)
            range.start += at;
        layout.setFormats(formats);
    }
    // A very small box can leave a text area of zero or negative width; lines are laid out at
    // least one pixel wide.
    const qreal width = std::max<qreal>(1, TextArea().width());
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    laid->Height = y;
    // The object stays at its heap address when its pointer moves into the map, so the reference
    // remains good.
    TLaid &result = *laid;
    laid_[Block.Start] = std::move(laid);
    return result;
}

void TTextView::Relayout(std::int64_t From)
{
    // A block ending exactly at From goes too, since bytes inserted there join it: with "abc" at 0
    // to 3, an insertion at 3 lengthens that block. Blocks ending earlier keep their layouts.
    std::erase_if(laid_, [From](const auto &entry) { return entry.second->Block.End >= From; });
    window_.reset();
    // The top position can lie beyond the end of a text that got shorter, or inside a block that
    // now begins elsewhere, so it is bounded and then moved to its block's start.
    const TBlock top = TTextBlocks::BlockAt(text_, std::min(topStart_, text_.Size()));
    topStart_ = top.Start;
    // After an edit or a change of width the block may have fewer lines than before. Even an empty
    // block has one line, so the upper bound is never below 0.
    topIndex_ = std::clamp(topIndex_, 0, Laid(top).Layout.lineCount() - 1);
    update();
}

std::optional<TTextView::TLine> TTextView::NextLine(const TLine &Line) const
{
    // The last line of a block leads to the first of the next; after the last block there is no
    // line.
    if (Line.Index + 1 < Laid(Line.Block).Layout.lineCount())
        return TLine{Line.Block, Line.Index + 1};
    if (auto next = TTextBlocks::Next(text_, Line.Block))
        return TLine{*next, 0};
    return std::nullopt;
}

std::optional<TTextView::TLine> TTextView::PreviousLine(const TLine &Line) const
{
    if (Line.Index > 0)
        return TLine{Line.Block, Line.Index - 1};
    // The previous block has to be laid out in full to know which line is its last.
    if (auto previous = TTextBlocks::Previous(text_, Line.Block))
        return TLine{*previous, Laid(*previous).Layout.lineCount() - 1};
    return std::nullopt;
}

qsizetype TTextView::IndexIn(const TLaid &Laid, std::int64_t Position) const
{
    // The layout counts UTF-16 units, the table bytes. For "aé" in a block starting at 10, the
    // offsets are 0, 1 and 3, so position 13 is index 2.
    return Laid.Decoded.IndexOf(Position - Laid.Block.Start);
}

std::int64_t TTextView::PositionIn(const TLaid &Laid, qsizetype Index) const
{
    // Bounded because an index can come from outside, such as an input method's replacement range;
    // the offset after the last character is valid and gives the end of the block.
    Index = std::clamp<qsizetype>(Index, 0, Laid.Decoded.Text.size());
    return Laid.Block.Start + Laid.Decoded.Offsets[std::size_t(Index)];
}

TTextView::TLine TTextView::LineOf(std::int64_t Position) const
{
    const TBlock block = TTextBlocks::BlockAt(text_, Position);
    const TLaid &laid = Laid(block);
    const int index = laid.Layout.lineForTextPosition(int(IndexIn(laid, Position))).lineNumber();
    return TLine{block, std::max(0, index)};
}

TTextView::TLine TTextView::TopLine() const
{
    // The block is looked up each time, since an edit can move its end while its start and the
    // line's index still hold.
    return TLine{TTextBlocks::BlockAt(text_, topStart_), topIndex_};
}

int TTextView::PageLines() const
{
    const qreal height = TextArea().height();
    qreal used = 0;
    int lines = 0;
    std::optional<TLine> line = TopLine();
    while (line) {
        used += Laid(line->Block).Layout.lineAt(line->Index).height();
        // Counts lines that fit whole: with a height of 100 and lines of 30, the fourth would
        // reach 120, so the answer is 3. A first line taller than the box still counts, so paging
        // always moves. Near the end of the text, the lines left limit the count.
        if (used > height && lines > 0)
            break;
        ++lines;
        line = NextLine(*line);
    }
    return std::max(1, lines);
}

void TTextView::EnsureCaretVisible()
{
    const TLine caret = LineOf(caret_);
    const TLine top = TopLine();
    const auto before = [](const TLine &a, const TLine &b) {
        return a.Block.Start < b.Block.Start ||
               (a.Block.Start == b.Block.Start && a.Index < b.Index);
    };
    // A caret above the top line makes its own line the new top, which scrolls up no further than
    // needed.
    if (before(caret, top)) {
        topStart_ = caret.Block.Start;
        topIndex_ = caret.Index;
        update();
        return;
    }
    // Below the top: visible when it is among the lines that fit; else it becomes the last of
    // them, found upwards from it, so that a jump to the end lays out only the end.
    const qreal height = TextArea().height();
    qreal used = 0;
    std::optional<TLine> line = top;
    bool first = true;
    while (line) {
        used += Laid(line->Block).Layout.lineAt(line->Index).height();
        // The top line counts as visible even if it is taller than the box; otherwise the search
        // below would run again without ever finding room for it.
        if (used > height && !first)
            break;
        if (line->Block == caret.Block && line->Index == caret.Index)
            return;
        first = false;
        line = NextLine(*line);
    }
    // Collects lines upwards while they fit. With a height of 100 and lines of 30, two lines above
    // the caret's bring the sum to 90 and a third would make 120, so the caret ends on the third
    // line.
    TLine newTop = caret;
    used = Laid(caret.Block).Layout.lineAt(caret.Index).height();
    while (auto previous = PreviousLine(newTop)) {
        used += Laid(previous->Block).Layout.lineAt(previous->Index).height();
        if (used > height)
            break;
        newTop = *previous;
    }
    topStart_ = newTop.Block.Start;
    topIndex_ = newTop.Index;
    update();
}

void TTextView::ScrollLines(int Lines)
{
    TLine top = TopLine();
    // Positive counts go down, negative ones up, and either stops at the end of the text. The last
    // line can become the top one, and the caret is not moved.
    for (; Lines > 0; --Lines) {
        auto next = NextLine(top);
        if (!next)
            break;
        top = *next;
    }
    for (; Lines < 0; ++Lines) {
        auto previous = PreviousLine(top);
        if (!previous)
            break;
        top = *previous;
    }
    topStart_ = top.Block.Start;
    topIndex_ = top.Index;
    // In a long text the accessible window depends on the top line, so it is built anew when next
    // asked for.
    window_.reset();
    update();
}

std::int64_t TTextView::NextPosition(std::int64_t Position, QTextLayout::CursorMode Mode) const
{
    const TLaid &laid = Laid(TTextBlocks::BlockAt(text_, Position));
    const qsizetype index = IndexIn(laid, Position);
    // Inside the block Qt finds the next stop, so a character made of several code points is not
    // split. After the block's last character comes a CR LF pair, stepped over as a whole: in
    // "ab\r\ncd" position 2 leads to 4. At the end of the text the position stays.
    if (index < laid.Decoded.Text.size())
        return PositionIn(laid, laid.Layout.nextCursorPosition(int(index), Mode));
    return Position < text_.Size() ? Position + 2 : Position;
}

std::int64_t TTextView::PreviousPosition(std::int64_t Position, QTextLayout::CursorMode Mode) const
{
    const TBlock block = TTextBlocks::BlockAt(text_, Position);
    const TLaid &laid = Laid(block);
    const qsizetype index = IndexIn(laid, Position);
    if (index > 0)
        return PositionIn(laid, laid.Layout.previousCursorPosition(int(index), Mode));
    if (block.Start == 0)
        return 0;
    // At a paragraph's start, the two bytes before it are the CR LF of the previous one: in
    // "ab\r\ncd" position 4 leads back to 2.
    if (text_.ParagraphStart(block.Start) == block.Start)
        return block.Start - 2;
    // The block begins inside a long paragraph, with no line break before it. The byte before its
    // start belongs to the previous block, and the step is taken from the end of that one.
    const TLaid &previous = Laid(TTextBlocks::BlockAt(text_, block.Start - 1));
    return PositionIn(
        previous, previous.Layout.previousCursorPosition(int(previous.Decoded.Text.size()), Mode));
}

std::int64_t TTextView::VerticalPosition(int Lines)
{
    const TLine start = LineOf(caret_);
    const TLaid &laid = Laid(start.Block);
    // The x the caret aims for is taken at the first vertical move and reused by the following
    // ones. This method does not move the caret, and MoveCaret clears goalX_, so the caller has to
    // put it back.
    if (!goalX_)
        goalX_ = laid.Layout.lineAt(start.Index).cursorToX(int(IndexIn(laid, caret_)));
    TLine line = start;
    for (; Lines > 0; --Lines) {
        auto next = NextLine(line);
        if (!next)
            break;
        line = *next;
    }
    for (; Lines < 0; ++Lines) {
        auto previous = PreviousLine(line);
        if (!previous)
            break;
        line = *previous;
    }
    const TLaid &target = Laid(line.Block);
    return PositionIn(target, target.Layout.lineAt(line.Index).xToCursor(*goalX_));
}

std::int64_t TTextView::LineStartOrEnd(bool End) const
{
    const TLine line = LineOf(caret_);
    const TLaid &laid = Laid(line.Block);
    const QTextLine textLine = laid.Layout.lineAt(line.Index);
    if (!End)
        return PositionIn(laid, textLine.textStart());
    // For "hello world" broken after the space, the first line starts at 0 and has length 6. Index
    // 6 already belongs to the second line, so the end becomes 5, before the space.
    qsizetype end = textLine.textStart() + textLine.textLength();
    // A wrapped line ends before the space it broke at, so the caret stays on it.
    if (line.Index + 1 < laid.Layout.lineCount() && end > textLine.textStart() &&
        laid.Decoded.Text.at(end - 1).isSpace())
        --end;
    return PositionIn(laid, end);
}

void TTextView::MoveCaret(std::int64_t Position, bool Select)
{
    caret_ = std::clamp<std::int64_t>(Position, 0, text_.Size());
    if (!Select)
        anchor_ = caret_;
    typingEnd_.reset();
    goalX_.reset();
    EnsureCaretVisible();
    CaretMoved();
    // Without Select there is nothing selected to publish, and the desktop's primary selection is
    // left as it was.
    if (Select)
        SelectionChanged();
}

void TTextView::Replace(std::int64_t From, std::int64_t To, const QString &Text, TEdit Kind)
{
    const std::string bytes = BoxBytes(Text);
    // From and To must be in order and inside the text. The state is saved before the first
    // change, and before typingEnd_ and lastEdit_ are renewed, because SaveUndo compares this edit
    // with the previous one.
    SaveUndo(Kind, From, To);
    text_.Erase(From, To - From);
    text_.Insert(From, bytes);
    // The length is that of the stored bytes, not of Text: a "\n" inserted at 5 takes two bytes
    // and puts the caret at 7.
    caret_ = anchor_ = From + std::int64_t(bytes.size());
    typingEnd_ = Kind != TEdit::Other ? std::optional(caret_) : std::nullopt;
    lastEdit_ = Kind;
    goalX_.reset();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent changed(this, 0, QString(), QString());
        QAccessible::updateAccessibility(&changed);
    }
    TextChanged(From);
    CaretMoved();
}

void TTextView::SaveUndo(TEdit Kind, std::int64_t From, std::int64_t To)
{
    // An edit joins the previous one's undo step when it carries on where that ended. Typing at 5
    // leaves 6, and the next character at 6 joins. Backspace over 9 to 10 leaves 9; the next one
    // ends at 9 and joins, as does Delete, which starts at 9. Typing over a selection starts a new
    // step.
    const bool follows = typingEnd_ && Kind == lastEdit_ &&
                         (Kind == TEdit::Typing ? *typingEnd_ == From && From == To
                                                : *typingEnd_ == From || *typingEnd_ == To);
    // The redo stack needs no clearing here: the run's first edit cleared it, and an undo, which
    // fills it, also ends the run.
    if (Kind != TEdit::Other && follows)
        return;
    undo_.push_back({text_, caret_, anchor_});
    redo_.clear();
}

void TTextView::DeleteTo(std::int64_t Position)
{
    // Position may lie on either side of the caret: Backspace passes the one before it, Delete the
    // one after.
    const auto [from, to] = std::minmax(caret_, Position);
    Replace(from, to, QString(), TEdit::Deleting);
}

void TTextView::TextChanged(std::int64_t From)
{
    // From is the first byte that may differ. The layouts go before the caret's line is looked
    // for, or the search would measure old lines.
    Relayout(From);
    EnsureCaretVisible();
}

void TTextView::SelectionChanged()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // An empty selection is not published, so what was selected last can still be pasted with the
    // middle button. Platforms without a primary selection skip this.
    if (caret_ != anchor_ && clipboard->supportsSelection()) {
        const auto [from, to] = std::minmax(caret_, anchor_);
        clipboard->setMimeData(MimeOf(from, to), QClipboard::Selection);
    }
    update();
}

void TTextView::CaretMoved()
{
    // Dropped before the screen reader is told below, as the offset reported there is counted in
    // the new window.
    window_.reset();
    RestartBlink();
    update();
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    if (QAccessible::isActive()) {
        QAccessibleInterface *self = QAccessible::queryAccessibleInterface(this);
        if (auto *textInterface = self ? self->textInterface() : nullptr) {
            QAccessibleTextCursorEvent moved(this, textInterface->cursorPosition());
            QAccessible::updateAccessibility(&moved);
        }
    }
}

void TTextView::RestartBlink()
{
    // Shown at once and timed afresh, so the caret does not vanish while it is being moved.
    caretShown_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers a whole cycle, shown and hidden, so the timer runs at half of it: 500
    // ms for 1000. At 0 the timer stays off and the caret remains shown.
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void TTextView::wheelEvent(QWheelEvent *Event)
{
    // The wheel scrolls the text as the old text edit's hidden scroll bar did; the caret stays.
    wheelDelta_ += Event->angleDelta().y();
    // One notch is 120 units. Finer wheels send less, and the rest is kept: three turns of 50 make
    // one step and leave 30. The division rounds towards zero, so both directions behave alike. A
    // positive turn scrolls up, hence the minus sign below.
    const int steps = wheelDelta_ / 120;
    wheelDelta_ -= steps * 120;
    if (steps != 0)
        ScrollLines(-steps * QApplication::wheelScrollLines());
    Event->accept();
}

void TTextView::timerEvent(QTimerEvent *Event)
{
    if (Event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        update();
        return;
    }
    QFrame::timerEvent(Event);
}

QStringList TTextView::VisibleLines() const
{
    QStringList lines;
    const qreal height = TextArea().height();
    qreal used = 0;
    std::optional<TLine> line = TopLine();
    // A last line cut off by the lower edge is included, unlike in PageLines: a height of 100 and
    // lines of 30 give four lines.
    while (line && used < height) {
        const TLaid &laid = Laid(line->Block);
        const QTextLine textLine = laid.Layout.lineAt(line->Index);
        lines << laid.Decoded.Text.mid(textLine.textStart(), textLine.textLength());
        used += textLine.height();
        line = NextLine(*line);
    }
    return lines;
}

void TTextView::paintEvent(QPaintEvent *Event)
{
    QFrame::paintEvent(Event);
    QPainter painter(this);
    const QRectF area = TextArea();
    painter.setClipRect(contentsRect());
    painter.setPen(palette().color(QPalette::Text));
    const auto [selFrom, selTo] = std::minmax(caret_, anchor_);
    const bool showSelection = selFrom != selTo && hasFocus();
    const TLine top = TopLine();
    std::optional<TBlock> block = top.Block;
    qreal y = area.top() - Laid(top.Block).Layout.lineAt(top.Index).y();
    while (block && y < area.bottom()) {
        TLaid &laid = Laid(*block);
        const QPointF origin(area.left(), y);
        QList<QTextLayout::FormatRange> selections;
        if (showSelection && selFrom <= block->End && selTo >= block->Start) {
            QTextLayout::FormatRange range;
            // The selection is cut to the block, as an index outside it means nothing to this
            // layout.
            range.start = int(IndexIn(laid, std::max(selFrom, block->Start)));
            range.length = int(IndexIn(laid, std::min(selTo, block->End))) - range.start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            selections << range;
        }
        laid.Layout.draw(&painter, origin, selections);
        // A position where two blocks meet passes the range test for both; BlockAt decides, so one
        // caret is drawn.
        if (hasFocus() && caretShown_ && cursorWidth_ > 0 && caret_ >= block->Start &&
            caret_ <= block->End && TTextBlocks::BlockAt(text_, caret_) == *block) {
            // The text being composed sits in the layout at the caret's index but not in the
            // table, so the caret's place within it is added on top.
            int index = int(IndexIn(laid, caret_));
            if (!preedit_.isEmpty())
                index += preeditCursor_;
            laid.Layout.drawCursor(&painter, origin, index, cursorWidth_);
        }
        y += laid.Height;
        block = TTextBlocks::Next(text_, *block);
    }
}

QRect TTextView::CharacterRect(std::int64_t Position) const
{
    const QRectF area = TextArea();
    const TLine caret = LineOf(Position);
    qreal y = area.top();
    std::optional<TLine> line = TopLine();
    // Lines above the caret's on screen, each counted once; a caret off screen is at the top.
    while (line && !(line->Block == caret.Block && line->Index == caret.Index) &&
           y < area.bottom()) {
        y += Laid(line->Block).Layout.lineAt(line->Index).height();
        line = NextLine(*line);
    }
    const TLaid &laid = Laid(caret.Block);
    const QTextLine textLine = laid.Layout.lineAt(caret.Index);
    const int index = int(IndexIn(laid, Position));
    const qreal x = area.left() + textLine.cursorToX(index);
    const qreal next = area.left() + textLine.cursorToX(index + 1);
    // The next character's edge can lie to the left, as in right-to-left text, or at the same x.
    // The caret's width then serves as the width, so it is not negative.
    return QRectF(x, y, std::max<qreal>(cursorWidth_, next - x), textLine.height()).toRect();
}

QRect TTextView::CaretRect() const
{
    QRect r = CharacterRect(caret_);
    // Even a hidden caret gives the input method a rectangle one pixel wide to place its window
    // by.
    r.setWidth(std::max(1, cursorWidth_));
    return r;
}

std::int64_t TTextView::PositionAtPoint(QPoint Point) const
{
    const QRectF area = TextArea();
    qreal y = area.top();
    std::optional<TLine> line = TopLine();
    TLine last = *line;
    while (line) {
        const TLaid &laid = Laid(line->Block);
        const QTextLine textLine = laid.Layout.lineAt(line->Index);
        last = *line;
        // The walk also stops at the line that reaches the lower edge, so a point below the box
        // gives a line on screen. A point above gives the top line, and one below the text the
        // last line, kept in "last" because "line" is empty by then.
        if (Point.y() < y + textLine.height() || y + textLine.height() >= area.bottom())
            break;
        y += textLine.height();
        line = NextLine(*line);
    }
    const TLaid &laid = Laid(last.Block);
    return PositionIn(laid, laid.Layout.lineAt(last.Index).xToCursor(Point.x() - area.left()));
}

const TTextView::TWindow &TTextView::AccessibleWindow() const
{
    // Short texts whole; a long one, the paragraphs from the top line to the caret's and a
    // screen more.
    constexpr std::int64_t Whole = 1024 * 1024;
    if (window_)
        return *window_;
    TWindow w;
    if (text_.Size() <= Whole) {
        w.End = text_.Size();
    } else {
        w.Start = text_.ParagraphStart(std::min(topStart_, caret_));
        w.End = text_.ParagraphEnd(std::max(caret_, topStart_));
        // At least 4096 bytes where the text has them, and no more than Whole before the rounding
        // below. With top line and caret further apart than that, the later one falls outside, and
        // its offset is the window's end.
        w.End = std::min(text_.Size(), std::max(w.End, w.Start + 4096));
        w.End = std::min(w.End, w.Start + Whole);
        // The limits above can cut a character in two, so the end moves on to the end of its block
        // unless a block starts right there.
        w.End = TTextBlocks::BlockAt(text_, w.End).Start == w.End
                    ? w.End
                    : TTextBlocks::BlockAt(text_, w.End).End;
    }
    // Line breaks are characters too: decode paragraph by paragraph, each CR LF as "\n".
    std::int64_t at = w.Start;
    // An end equal to the start still counts, for an empty last paragraph: "ab\r\n" is 4 bytes,
    // and after the break the loop runs once more at 4 with nothing to decode.
    while (at <= w.End) {
        const std::int64_t end = std::min(w.End, text_.ParagraphEnd(at));
        TDecoded part = TTextBlocks::Decode(text_, at, end);
        // A part's last offset is its end, which is also where the break or the window's end is
        // entered, so it is left out here. "ab\r\ncd" gives the text "ab\ncd" and the offsets 0,
        // 1, 2, 4, 5, 6, one more than its characters.
        for (std::size_t k = 0; k + 1 < part.Offsets.size(); ++k)
            w.Decoded.Offsets.push_back(std::int32_t(at - w.Start) + part.Offsets[k]);
        w.Decoded.Text += part.Text;
        if (end >= w.End)
            break;
        w.Decoded.Text += u'\n';
        w.Decoded.Offsets.push_back(std::int32_t(end - w.Start));
        at = end + 2;
    }
    w.Decoded.Offsets.push_back(std::int32_t(w.End - w.Start));
    window_ = std::move(w);
    return *window_;
}

bool TTextView::HandleShortcut(QKeyEvent *Event)
{
    const auto is = [Event](QKeySequence::StandardKey key) { return Event->matches(key); };
    // The keypad flag is taken out so that Insert and Delete on the keypad match as well.
    const Qt::KeyboardModifiers mods = Event->modifiers() & ~Qt::KeypadModifier;
    const int key = Event->key();
    if (is(QKeySequence::Undo))
        Undo();
    else if (is(QKeySequence::Redo))
        Redo();
    else if (is(QKeySequence::Cut) || (key == Qt::Key_Delete && mods == Qt::ShiftModifier))
        Cut();
    else if (is(QKeySequence::Copy) || (key == Qt::Key_Insert && mods == Qt::ControlModifier))
        Copy();
    else if (is(QKeySequence::Paste) || (key == Qt::Key_Insert && mods == Qt::ShiftModifier))
        Paste();
    else if (is(QKeySequence::SelectAll))
        SelectAll();
    else
        return false;
    // The key counts as used even if the command found nothing to do, such as Copy with no
    // selection.
    return true;
}

void TTextView::keyPressEvent(QKeyEvent *Event)
{
    const auto is = [Event](QKeySequence::StandardKey key) { return Event->matches(key); };
    if (HandleShortcut(Event))
        return;
    using Mode = QTextLayout::CursorMode;
    const bool select = Event->modifiers() & Qt::ShiftModifier;
    std::optional<std::int64_t> to;
    bool vertical = false;
    // With a selection and no Shift, the arrow goes to the selection's edge instead of a step from
    // the caret: for 3 to 8, right leads to 8 and left to 3.
    if (is(QKeySequence::MoveToNextChar) || is(QKeySequence::SelectNextChar))
        to = caret_ != anchor_ && !select ? std::max(caret_, anchor_)
                                          : NextPosition(caret_, Mode::SkipCharacters);
    else if (is(QKeySequence::MoveToPreviousChar) || is(QKeySequence::SelectPreviousChar))
        to = caret_ != anchor_ && !select ? std::min(caret_, anchor_)
                                          : PreviousPosition(caret_, Mode::SkipCharacters);
    else if (is(QKeySequence::MoveToNextWord) || is(QKeySequence::SelectNextWord))
        to = NextPosition(caret_, Mode::SkipWords);
    else if (is(QKeySequence::MoveToPreviousWord) || is(QKeySequence::SelectPreviousWord))
        to = PreviousPosition(caret_, Mode::SkipWords);
    else if (is(QKeySequence::MoveToNextLine) || is(QKeySequence::SelectNextLine))
        to = VerticalPosition(1), vertical = true;
    else if (is(QKeySequence::MoveToPreviousLine) || is(QKeySequence::SelectPreviousLine))
        to = VerticalPosition(-1), vertical = true;
    else if (is(QKeySequence::MoveToNextPage) || is(QKeySequence::SelectNextPage)) {
        // The page is counted before scrolling, since it starts at the top line. Caret and text
        // then move by the same number of lines, so the caret keeps its row unless an end of the
        // text is reached.
        const int lines = PageLines();
        to = VerticalPosition(lines), vertical = true;
        ScrollLines(lines);
    } else if (is(QKeySequence::MoveToPreviousPage) || is(QKeySequence::SelectPreviousPage)) {
        const int lines = PageLines();
        to = VerticalPosition(-lines), vertical = true;
        ScrollLines(-lines);
    } else if (is(QKeySequence::MoveToStartOfLine) || is(QKeySequence::SelectStartOfLine))
        to = LineStartOrEnd(false);
    else if (is(QKeySequence::MoveToEndOfLine) || is(QKeySequence::SelectEndOfLine))
        to = LineStartOrEnd(true);
    else if (is(QKeySequence::MoveToStartOfDocument) || is(QKeySequence::SelectStartOfDocument))
        to = 0;
    else if (is(QKeySequence::MoveToEndOfDocument) || is(QKeySequence::SelectEndOfDocument))
        to = text_.Size();
    if (to) {
        // MoveCaret clears the goal, so it is put back after vertical moves. That way a caret at x
        // 200 returns to 200 after passing a line only 50 wide.
        const std::optional<qreal> goal = goalX_;
        MoveCaret(*to, select);
        if (vertical)
            goalX_ = goal;
        return;
    }
    goalX_.reset();
    if (is(QKeySequence::DeleteStartOfWord) || is(QKeySequence::DeleteEndOfWord)) {
        // A selection is deleted as it is; without one, the word beside the caret is selected
        // first. Either way the deletion is an undo step of its own.
        if (caret_ == anchor_)
            anchor_ = is(QKeySequence::DeleteEndOfWord) ? NextPosition(caret_, Mode::SkipWords)
                                                        : PreviousPosition(caret_, Mode::SkipWords);
        DeleteSelection();
        return;
    }
    const int key = Event->key();
    if (key == Qt::Key_Backspace && !(Event->modifiers() & ~Qt::ShiftModifier)) {
        // Single characters go through DeleteTo, whose edits can share an undo step; deleting a
        // selection gets its own.
        if (caret_ == anchor_)
            DeleteTo(PreviousPosition(caret_, Mode::SkipCharacters));
        else
            DeleteSelection();
        return;
    }
    if (key == Qt::Key_Delete && !(Event->modifiers() & ~Qt::KeypadModifier)) {
        if (caret_ == anchor_)
            DeleteTo(NextPosition(caret_, Mode::SkipCharacters));
        else
            DeleteSelection();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        const auto [from, toPos] = std::minmax(caret_, anchor_);
        // Recorded as Other, so a line break ends the typing run and undo goes back line by line.
        Replace(from, toPos, QStringLiteral("\n"), TEdit::Other);
        return;
    }
    const QString typed = Event->text();
    const bool command = Event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    // Control characters such as Tab or Escape are not printable, so they fall through to ignore()
    // and the parent widget gets the key.
    if (!typed.isEmpty() && typed.at(0).isPrint() && !command) {
        const auto [from, toPos] = std::minmax(caret_, anchor_);
        Replace(from, toPos, typed, TEdit::Typing);
        return;
    }
    Event->ignore();
}

bool TTextView::event(QEvent *Event)
{
    // Accepting this event makes Qt send the key as an ordinary press instead of looking for a
    // shortcut that matches it.
    if (Event->type() == QEvent::ShortcutOverride) {
        // Keys the box itself takes are not shortcuts of the window's while it has the focus;
        // Alt with a letter still presses a button.
        auto *key = static_cast<QKeyEvent *>(Event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool plainText = !key->text().isEmpty() && key->text().at(0).isPrint() &&
                               !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        const bool editing = mods == Qt::NoModifier || mods == Qt::ShiftModifier ||
                             mods == Qt::ControlModifier ||
                             mods == (Qt::ControlModifier | Qt::ShiftModifier);
        // Relies on Qt numbering Home, End, the four arrows and the two page keys one after
        // another.
        const bool movement = key->key() >= Qt::Key_Home && key->key() <= Qt::Key_PageDown;
        const bool ownKey = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                            key->key() == Qt::Key_Insert || key->key() == Qt::Key_Return ||
                            key->key() == Qt::Key_Enter;
        if (plainText || (editing && (movement || ownKey)) || key == QKeySequence::Copy ||
            key == QKeySequence::Cut || key == QKeySequence::Paste || key == QKeySequence::Undo ||
            key == QKeySequence::Redo || key == QKeySequence::SelectAll) {
            Event->accept();
            return true;
        }
    }
    return QFrame::event(Event);
}

void TTextView::mousePressEvent(QMouseEvent *Event)
{
    const std::int64_t at = PositionAtPoint(Event->position().toPoint());
    if (Event->button() == Qt::LeftButton) {
        selecting_ = true;
        MoveCaret(at, Event->modifiers() & Qt::ShiftModifier);
    } else if (Event->button() == Qt::MiddleButton) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) {
            const QString pasted = clipboard->text(QClipboard::Selection);
            // The caret moves and the selection is dropped before the insertion, so the text goes
            // in at the click instead of replacing what is selected, which may be the very text
            // being pasted.
            MoveCaret(at, false);
            if (!pasted.isEmpty())
                InsertText(pasted);
        }
    }
}

void TTextView::mouseMoveEvent(QMouseEvent *Event)
{
    if (!selecting_ || !(Event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = Event->position().toPoint();
    // Dragging past an edge scrolls the text a line at a time.
    if (point.y() < TextArea().top())
        ScrollLines(-1);
    else if (point.y() > TextArea().bottom())
        ScrollLines(1);
    // Looked up after the scrolling, so that the position belongs to the lines now under the
    // pointer. The anchor stays where the drag began.
    caret_ = PositionAtPoint(point);
    typingEnd_.reset();
    EnsureCaretVisible();
    CaretMoved();
    update();
}

void TTextView::mouseReleaseEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        // Published once when the drag ends; doing it for every move would make a new clipboard
        // object each time.
        SelectionChanged();
    }
}

void TTextView::mouseDoubleClickEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton)
        return;
    const std::int64_t at = PositionAtPoint(Event->position().toPoint());
    const TLaid &laid = Laid(TTextBlocks::BlockAt(text_, at));
    const QString &text = laid.Decoded.Text;
    const qsizetype index = IndexIn(laid, at);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(index);
    // A click on a word's first character takes that index; one further in goes back to the
    // boundary before it. In "hello world" both 6 and 8 start at 6, and the next boundary is 11.
    qsizetype start = finder.isAtBoundary() && index < text.size() &&
                              (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                          ? index
                          : finder.toPreviousBoundary();
    finder.setPosition(std::max<qsizetype>(0, start));
    qsizetype end = finder.toNextBoundary();
    // The finder answers -1 when there is no boundary on that side, as in an empty line; the edge
    // of the block is used then.
    if (start < 0)
        start = 0;
    if (end < 0)
        end = text.size();
    anchor_ = PositionIn(laid, start);
    caret_ = PositionIn(laid, end);
    // The button is still down after a double click; without this, the slightest move would pull
    // the caret off the chosen word.
    selecting_ = false;
    typingEnd_.reset();
    CaretMoved();
    SelectionChanged();
}

void TTextView::contextMenuEvent(QContextMenuEvent *Event)
{
    QMenu menu(this);
    const bool selected = caret_ != anchor_;
    menu.addAction(tr("&Undo"), QKeySequence::Undo, this, &TTextView::Undo)
        ->setEnabled(!undo_.empty());
    menu.addAction(tr("&Redo"), QKeySequence::Redo, this, &TTextView::Redo)
        ->setEnabled(!redo_.empty());
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), QKeySequence::Cut, this, &TTextView::Cut)->setEnabled(selected);
    menu.addAction(tr("&Copy"), QKeySequence::Copy, this, &TTextView::Copy)->setEnabled(selected);
    menu.addAction(tr("&Paste"), QKeySequence::Paste, this, &TTextView::Paste)
        ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu.addAction(tr("Delete"), this, &TTextView::DeleteSelection)->setEnabled(selected);
    menu.addSeparator();
    menu.addAction(tr("Select All"), QKeySequence::SelectAll, this, &TTextView::SelectAll)
        ->setEnabled(text_.Size() > 0);
    // Runs until the menu is closed, so the actions were enabled by the state at opening, and the
    // local menu outlives the chosen action.
    menu.exec(Event->globalPos());
}

void TTextView::focusInEvent(QFocusEvent *Event)
{
    QFrame::focusInEvent(Event);
    RestartBlink();
    update();
}

void TTextView::focusOutEvent(QFocusEvent *Event)
{
    QFrame::focusOutEvent(Event);
    blink_.stop();
    selecting_ = false;
    update();
}

void TTextView::resizeEvent(QResizeEvent *Event)
{
    QFrame::resizeEvent(Event);
    // Another width breaks the lines elsewhere, so the layouts go and the top line's index is
    // bounded anew before the caret is looked for.
    Relayout();
    EnsureCaretVisible();
}

void TTextView::changeEvent(QEvent *Event)
{
    QFrame::changeEvent(Event);
    // A layout keeps the font and direction it was made with, so the cached ones no longer fit.
    if (Event->type() == QEvent::FontChange || Event->type() == QEvent::LayoutDirectionChange)
        Relayout();
}

void TTextView::inputMethodEvent(QInputMethodEvent *Event)
{
    if (!Event->commitString().isEmpty() || Event->replacementLength() > 0) {
        std::int64_t from = std::min(caret_, anchor_);
        std::int64_t to = std::max(caret_, anchor_);
        // A replacement counts characters from the caret, within its block.
        if (Event->replacementLength() > 0 || Event->replacementStart() != 0) {
            const TLaid &laid = Laid(TTextBlocks::BlockAt(text_, from));
            // The start may be negative, for characters before the caret: at index 5, a start of
            // -2 and a length of 2 replace 3 to 5. A selection reaching further is replaced along
            // with it.
            const qsizetype index = IndexIn(laid, from) + Event->replacementStart();
            from = PositionIn(laid, index);
            to = std::max(to, PositionIn(laid, index + Event->replacementLength()));
        }
        Replace(from, to, Event->commitString(), TEdit::Other);
    }
    preedit_ = Event->preeditString();
    // Without a cursor attribute the caret stands after the composed text.
    preeditCursor_ = int(preedit_.size());
    preeditFormats_.clear();
    // The input method's own look for its text (an underline, the part being converted), and
    // where in it the caret stands.
    for (const QInputMethodEvent::Attribute &a : Event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = a.start;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (format.isValid())
                preeditFormats_.append({a.start, a.length, format});
        }
    }
    // The composed text is part of its block's layout and never of the table, so it appears,
    // changes or goes away when that block is laid out again.
    Relayout();
    Event->accept();
}

QVariant TTextView::inputMethodQuery(Qt::InputMethodQuery Query) const
{
    switch (Query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return CaretRect();
    case Qt::ImFont:
        return font();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImAnchorRectangle:
        return CharacterRect(anchor_);
    default:
        break;
    }
    const TLaid &laid = Laid(TTextBlocks::BlockAt(text_, caret_));
    const auto index = [&](std::int64_t at) {
        // The input method is given the caret's block as the surrounding text and counts inside
        // it. An anchor in another block is moved to the nearer edge, so with a block from 100 to
        // 200 an anchor at 50 becomes index 0, and the selection reported is the part inside the
        // block.
        return int(IndexIn(laid, std::clamp(at, laid.Block.Start, laid.Block.End)));
    };
    switch (Query) {
    case Qt::ImCursorPosition:
        return index(caret_);
    case Qt::ImAnchorPosition:
        return index(anchor_);
    case Qt::ImSurroundingText:
        return laid.Decoded.Text;
    case Qt::ImCurrentSelection: {
        const int a = index(anchor_);
        const int c = index(caret_);
        return laid.Decoded.Text.mid(std::min(a, c), std::abs(a - c));
    }
    case Qt::ImTextBeforeCursor:
        return laid.Decoded.Text.left(index(caret_));
    case Qt::ImTextAfterCursor:
        return laid.Decoded.Text.mid(index(caret_));
    default:
        return QFrame::inputMethodQuery(Query);
    }
}
