// textbox/: the text box behind Memo1.
#include "TextView.h"

#include "TextLoader.h"
#include "TextMime.h"
#include "core/Exceptions.h"
#include "core/TextDecoding.h"
#include "widgets/DialogPlacement.h"
#include "widgets/Guard.h"
#include "widgets/InputBlocker.h"
#include "widgets/ProgressDialog.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace {

// Qt's text documents leave this margin round the text; the old text edit did too, and the
// lines wrap at the same places.
constexpr qreal Margin = 4;
// How often the text scrolls while the mouse holds past an edge.
constexpr int AutoScrollInterval = 50;
// How long lines are wrapped before the windows are served again, while they are waited for.
constexpr std::chrono::milliseconds WrapSlice{10};
// The characters that set or end a direction, as the toolkit's text edit offers them.
struct TControlCharacter
{
    const char *Name;
    char16_t Code;
};
constexpr TControlCharacter ControlCharacters[] = {
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "LRM Left-to-right mark"), 0x200E},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "RLM Right-to-left mark"), 0x200F},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "ZWJ Zero width joiner"), 0x200D},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "ZWNJ Zero width non-joiner"), 0x200C},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "ZWSP Zero width space"), 0x200B},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "LRE Start of left-to-right embedding"),
     0x202A},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "RLE Start of right-to-left embedding"),
     0x202B},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "LRO Start of left-to-right override"),
     0x202D},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "RLO Start of right-to-left override"),
     0x202E},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "PDF Pop directional formatting"), 0x202C},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "LRI Left-to-right isolate"), 0x2066},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "RLI Right-to-left isolate"), 0x2067},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "FSI First strong isolate"), 0x2068},
    {QT_TRANSLATE_NOOP("QUnicodeControlCharacterMenu", "PDI Pop directional isolate"), 0x2069},
};

// An input method's commit that replaces characters round the caret, as the toolkit's text edit
// takes it: the selection goes, then the characters from Start to Start + Length counted from
// the caret; the caret moves with the text round it, and after the new text where it stood in or
// at the end of what was replaced.
void ReplaceRoundCaret(TTextView &View, const QInputMethodEvent &Event)
{
    TTextControl &control = View.Control();
    control.DeleteSelection();
    const TInputMethodText text = InputMethodText(View);
    const std::int64_t caret = control.Caret();
    const qsizetype index = text.IndexOf(caret) + Event.replacementStart();
    const std::int64_t from = text.PositionOf(index);
    const std::int64_t to = text.PositionOf(index + Event.replacementLength());
    control.Replace(from, to, Event.commitString(), TEditKind::Other);
    if (caret < from)
        control.MoveTo(caret, false);
    else if (caret > to)
        control.MoveTo(caret + control.Caret() - to, false);
}

} // namespace

TTextView::TTextView(QWidget *Parent)
    : QFrame(Parent), input_(control_), clipboard_(control_, *this)
{
    InstallTextViewAccessible();
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    control_.Listener.TextChanging = [this](std::int64_t From, std::int64_t To) {
        NotifyTextChanging(this, From, To);
    };
    control_.Listener.TextChanged = [this](const TTextChange &Change) { TextChanged(Change); };
    control_.Listener.Beep = [] { QApplication::beep(); };
    control_.Listener.TextReset = [this] {
        input_.Edited();
        NotifyTextReset(this);
    };
    control_.Listener.SelectionChanged = [this] { SelectionChanged(); };
    control_.Listener.CaretMoved = [this] { CaretMoved(); };
    control_.Listener.Scrolled = [this] {
        update();
        TellInputMethod();
    };
    // The threads' lines are looked at as soon as they are there, not at the next look; the
    // call comes through the box's events, so it goes with the box.
    control_.Layout().WrapDone = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (follow_.isActive())
                    follow_.start(0, this);
            },
            Qt::QueuedConnection);
    };
    control_.Listener.LongWrap = [this](std::int64_t Bytes, bool Cancellable,
                                        const TTextControl::TWrapStep &Step) {
        return WaitForLines(Bytes, Cancellable, Step);
    };
    UpdateArea();
}

TTextView::~TTextView() = default;

QRectF TTextView::TextArea() const
{
    // Lines wrap inside a margin at each side; the margin above the text scrolls with it.
    return QRectF(contentsRect()).adjusted(Margin, 0, -Margin, 0);
}

void TTextView::UpdateArea()
{
    // Not while lines are waited for: the wait goes on with the area it began with.
    if (wrapping_) {
        areaLater_.start(0, this);
        return;
    }
    areaLater_.stop();
    control_.SetArea(TextArea(), font());
    if (control_.Layout().Preparing())
        follow_.start(10, this);
    update();
}

bool TTextView::WaitForLines(std::int64_t Bytes, bool Cancellable,
                             const TTextControl::TWrapStep &Step)
{
    // The lines are wrapped here a slice at a time, with every window painted and answering
    // but taking no input, as under a modal window; a wait as long as a load's shows a
    // progress window too.
    TInputBlocker blocker;
    const QScopedValueRollback<bool> waiting(wrapping_, true);
    const TProgressTexts texts{QStringLiteral("Laying out"),
                               QStringLiteral("Laying out the lines of a long paragraph"),
                               QStringLiteral("Work"),
                               QStringLiteral("laid out"),
                               QStringLiteral("Bytes laid out"),
                               Cancellable};
    const auto slice = [&Step] {
        const std::int64_t left = Step(std::chrono::steady_clock::now() + WrapSlice);
        return std::uint64_t(std::max<std::int64_t>(left, 0));
    };
    return WaitForSlices(slice, std::uint64_t(std::max<std::int64_t>(Bytes, 0)), texts, window(),
                         blocker, LoadOptions().ProgressDelay);
}

void TTextView::SetText(TPieceTable Value)
{
    TTextMime::LetGoOfTexts();
    preedit_.clear();
    control_.Layout().SetPreedit(0, QString(), 0, {});
    control_.SetText(std::move(Value));
    follow_.start(0, this);
    update();
}

QString TTextView::PlainText() const
{
    return ::PlainText(Text(), 0, Text().Size());
}

void TTextView::SetPlainText(const QString &Value)
{
    TPieceTable table;
    table.Insert(0, BoxBytes(Value));
    SetText(std::move(table));
}

void TTextView::AppendPlainText(const QString &Text)
{
    const std::int64_t end = control_.Document().Size();
    control_.Replace(end, end, (end > 0 ? QStringLiteral("\n") : QString()) + Text,
                     TEditKind::Other);
}

void TTextView::SetCursorWidth(int Value)
{
    cursorWidth_ = Value;
    update();
}

void TTextView::SetSelection(std::int64_t Anchor, std::int64_t Caret)
{
    control_.SetSelection(Anchor, Caret);
}

void TTextView::InsertText(const QString &Text)
{
    control_.InsertText(Text);
}

void TTextView::Undo()
{
    control_.Undo();
}

void TTextView::Redo()
{
    control_.Redo();
}

void TTextView::Cut()
{
    clipboard_.Cut();
}

void TTextView::Copy()
{
    clipboard_.Copy();
}

void TTextView::Paste()
{
    clipboard_.Paste(QClipboard::Clipboard);
}

void TTextView::DeleteSelection()
{
    control_.DeleteSelection();
}

void TTextView::SelectAll()
{
    control_.SelectAll();
}

QStringList TTextView::VisibleLines()
{
    QStringList lines;
    control_.ForEachVisibleLine([&](const TLaidLine &Laid, qreal) {
        for (int i = 0; i < Laid.Layout.lineCount(); ++i) {
            const QTextLine line = Laid.Layout.lineAt(i);
            lines << Laid.Layout.text().mid(line.textStart(), line.textLength());
        }
        return true;
    });
    return lines;
}

void TTextView::RequireLinesAt(std::int64_t Position)
{
    if (wrapping_ && control_.Layout().Unwrapped(Position) >= TTextControl::LongWrapBytes)
        throw EAbort();
}

QRect TTextView::CaretRect()
{
    RequireLinesAt(control_.Caret());
    QRect rect = control_.CaretRect().toRect();
    rect.setWidth(std::max(1, cursorWidth_));
    return rect;
}

std::int64_t TTextView::PositionAtPoint(QPoint Point)
{
    RequireLinesAt(control_.TopStart());
    return control_.PositionAt(Point);
}

QRect TTextView::CharacterRect(std::int64_t Position)
{
    RequireLinesAt(Position);
    return control_.CharacterRect(Position).toRect();
}

bool TTextView::event(QEvent *Event)
{
    // Every event reaches the box's code through the guard: an error in handling one is
    // reported, and the box goes on.
    bool handled = true;
    CallGuarded([&] {
        if (Event->type() == QEvent::ShortcutOverride &&
            TTextInput::IsOwnKey(static_cast<QKeyEvent *>(Event))) {
            // The box's own keys are not the window's shortcuts while it has the focus.
            Event->accept();
            return;
        }
        handled = QFrame::event(Event);
    });
    return handled;
}

void TTextView::paintEvent(QPaintEvent *Event)
{
    QFrame::paintEvent(Event);
    QPainter painter(this);
    const QRectF area = TextArea();
    painter.setClipRect(contentsRect());
    painter.setPen(palette().color(QPalette::Text));
    const std::int64_t from = control_.SelectionStart();
    const std::int64_t to = control_.SelectionEnd();
    const bool showSelection = from != to && hasFocus();
    // While lines are waited for, the caret may stand where they are not known yet, and after
    // a new size the top line too: neither is looked for then.
    if (wrapping_ &&
        control_.Layout().Unwrapped(control_.TopStart()) >= TTextControl::LongWrapBytes)
        return;
    const std::int64_t caret = control_.Caret();
    const std::optional<TLine> caretLine =
        wrapping_ ? std::nullopt : std::optional(control_.Layout().LineAt(caret));
    const std::int64_t drop = dropAt_.value_or(-1);
    control_.ForEachVisibleLine([&](const TLaidLine &Laid, qreal Y) {
        const TLine &line = Laid.Line;
        const QPointF origin(area.left(), Y);
        QList<QTextLayout::FormatRange> selections;
        if (showSelection && from <= line.End && to >= line.Start) {
            QTextLayout::FormatRange range;
            range.start =
                Laid.LayoutIndex(Laid.Decoded.IndexOf(std::max(from, line.Start) - line.Start));
            range.length =
                Laid.LayoutIndex(Laid.Decoded.IndexOf(std::min(to, line.End) - line.Start)) -
                range.start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            selections << range;
        }
        Laid.Layout.draw(&painter, origin, selections);
        const auto drawCaret = [&](int Index) {
            Laid.Layout.drawCursor(&painter, origin, Index, std::max(1, cursorWidth_));
        };
        if (hasFocus() && caretShown_ && cursorWidth_ > 0 && caretLine && line == *caretLine)
            drawCaret(Laid.CaretIndex(Laid.Decoded.IndexOf(caret - line.Start)));
        if (drop >= 0 && line == control_.Layout().LineAt(drop))
            drawCaret(Laid.LayoutIndex(Laid.Decoded.IndexOf(drop - line.Start)));
        return true;
    });
}

void TTextView::keyPressEvent(QKeyEvent *Event)
{
    switch (TTextInput::ClipboardKey(Event)) {
    case TTextInput::TClipboardKey::Cut:
        Cut();
        return;
    case TTextInput::TClipboardKey::Copy:
        Copy();
        return;
    case TTextInput::TClipboardKey::Paste:
        Paste();
        return;
    case TTextInput::TClipboardKey::None:
        break;
    }
    if (!input_.KeyPress(Event))
        Event->ignore();
}

void TTextView::mousePressEvent(QMouseEvent *Event)
{
    const QPoint point = Event->position().toPoint();
    // The frame is no part of the text, as the toolkit's text edit has it.
    if (!contentsRect().contains(point)) {
        Event->ignore();
        return;
    }
    EndPreedit();
    const std::int64_t at = control_.PositionAt(point);
    if (Event->button() == Qt::MiddleButton) {
        if (QGuiApplication::clipboard()->supportsSelection())
            clipboard_.Paste(QClipboard::Selection, at);
        return;
    }
    if (Event->button() != Qt::LeftButton)
        return;
    const bool extend = Event->modifiers() & Qt::ShiftModifier;
    const bool tripleClick =
        lastDoubleClick_.isValid() &&
        lastDoubleClick_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() &&
        (point - doubleClickAt_).manhattanLength() < QApplication::startDragDistance();
    lastDoubleClick_.invalidate();
    if (!extend && !tripleClick && control_.HasSelection() && at >= control_.SelectionStart() &&
        at < control_.SelectionEnd()) {
        // Pressed on the selection: a drag of it, or a click once the button comes up.
        dragFrom_ = point;
        return;
    }
    selecting_ = true;
    input_.Press(at, point.x(), tripleClick ? 3 : 1, extend);
}

void TTextView::mouseDoubleClickEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton)
        return;
    const QPoint point = Event->position().toPoint();
    if (!contentsRect().contains(point)) {
        Event->ignore();
        return;
    }
    EndPreedit();
    dragFrom_.reset();
    selecting_ = true;
    input_.Press(control_.PositionAt(point), point.x(), 2, false);
    lastDoubleClick_.start();
    doubleClickAt_ = point;
}

void TTextView::mouseMoveEvent(QMouseEvent *Event)
{
    if (!(Event->buttons() & Qt::LeftButton))
        return;
    pointer_ = Event->position().toPoint();
    if (dragFrom_) {
        if ((pointer_ - *dragFrom_).manhattanLength() >= QApplication::startDragDistance())
            StartDrag();
        return;
    }
    if (!selecting_)
        return;
    const QRectF area = TextArea();
    if (pointer_.y() < area.top() || pointer_.y() > area.bottom()) {
        if (!autoScroll_.isActive())
            autoScroll_.start(AutoScrollInterval, this);
    } else {
        autoScroll_.stop();
    }
    input_.DragTo(control_.PositionAt(pointer_), pointer_.x());
}

void TTextView::AutoScroll()
{
    // The further past the edge the pointer holds, the faster the text goes by.
    const QRectF area = TextArea();
    const qreal past = pointer_.y() < area.top() ? pointer_.y() - area.top()
                                                 : std::max<qreal>(0, pointer_.y() - area.bottom());
    if (past == 0 || !selecting_) {
        autoScroll_.stop();
        return;
    }
    control_.ScrollLines(TTextInput::AutoScrollLines(past));
    input_.DragTo(control_.PositionAt(pointer_), pointer_.x());
}

void TTextView::mouseReleaseEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton)
        return;
    autoScroll_.stop();
    if (dragFrom_) {
        // Pressed on the selection and let go before it was dragged: a click where let go.
        control_.MoveTo(control_.PositionAt(Event->position().toPoint()), false);
        dragFrom_.reset();
    }
    if (selecting_) {
        selecting_ = false;
        SelectionChanged();
    }
}

void TTextView::StartDrag()
{
    dragFrom_.reset();
    const std::int64_t from = control_.SelectionStart();
    const std::int64_t to = control_.SelectionEnd();
    auto *drag = new QDrag(this);
    drag->setMimeData(clipboard_.DragCopy());
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // Moved to another program: it is gone from here. A move within the box was done on drop.
    if (action == Qt::MoveAction && drag->target() != this && control_.SelectionStart() == from &&
        control_.SelectionEnd() == to)
        control_.DeleteSelection();
}

Qt::DropAction TTextView::DropActionFor(const QDropEvent *Event)
{
    // Whether the offer brings text is judged once a drag: another program's offer is read
    // across the display for it, and a drag sends a move each time the pointer stirs.
    if (judgedDrop_ != Event->mimeData()) {
        judgedDrop_ = Event->mimeData();
        dropsText_ = DropsText(judgedDrop_, !Event->source());
    }
    if (!dropsText_)
        return Qt::IgnoreAction;
    return TTextInput::DropAction(Event->source() == this, Event->modifiers(),
                                  Event->possibleActions());
}

void TTextView::dragEnterEvent(QDragEnterEvent *Event)
{
    // Each drag is judged anew: the toolkit hands every drag from another program over in the
    // same offer, and a drag refused here hears no leave.
    judgedDrop_ = nullptr;
    const Qt::DropAction action = DropActionFor(Event);
    if (action == Qt::IgnoreAction) {
        Event->ignore();
        return;
    }
    Event->setDropAction(action);
    Event->accept();
}

void TTextView::dragMoveEvent(QDragMoveEvent *Event)
{
    const Qt::DropAction action = DropActionFor(Event);
    if (action == Qt::IgnoreAction) {
        Event->ignore();
        return;
    }
    dropAt_ = control_.PositionAt(Event->position().toPoint());
    const bool own = Event->source() == this;
    if (own && *dropAt_ >= control_.SelectionStart() && *dropAt_ <= control_.SelectionEnd()) {
        Event->ignore();
    } else {
        Event->setDropAction(action);
        Event->accept();
    }
    update();
}

void TTextView::dragLeaveEvent(QDragLeaveEvent *)
{
    dropAt_.reset();
    judgedDrop_ = nullptr;
    update();
}

void TTextView::dropEvent(QDropEvent *Event)
{
    dropAt_.reset();
    const bool own = Event->source() == this;
    const Qt::DropAction action = DropActionFor(Event);
    judgedDrop_ = nullptr;
    if (action == Qt::IgnoreAction) {
        Event->ignore();
        update();
        return;
    }
    const std::int64_t at = control_.PositionAt(Event->position().toPoint());
    // A move from another program inserts the text here, and that program deletes it there.
    const bool move = own && action == Qt::MoveAction;
    const std::int64_t from = control_.SelectionStart();
    const std::int64_t to = control_.SelectionEnd();
    if (own && at >= from && at <= to) {
        Event->ignore();
        update();
        return;
    }
    if (move) {
        control_.MoveText(from, to, at);
    } else {
        try {
            clipboard_.Drop(*Event, at);
        } catch (...) {
            // The drop is refused, and the error told once the toolkit's drop is over, so that
            // the program it came from hears at once.
            Event->ignore();
            update();
            ReportExceptionLater();
            return;
        }
    }
    Event->setDropAction(action);
    Event->accept();
    activateWindow();
    setFocus();
}

void TTextView::contextMenuEvent(QContextMenuEvent *Event)
{
    // The toolkit's text edit shows each entry's key after a tab; the menu's actions run from
    // the menu's own event loop, so each goes through the guard.
    QMenu menu(this);
    const auto add = [&](const QString &Text, QKeySequence::StandardKey Key,
                         void (TTextView::*Action)(), bool Enabled) {
        QString label = Text;
        if (Key != QKeySequence::UnknownKey)
            label += u'\t' + QKeySequence(Key).toString(QKeySequence::NativeText);
        menu.addAction(label, this, [this, Action] { CallGuarded([&] { (this->*Action)(); }); })
            ->setEnabled(Enabled);
    };
    const bool selected = control_.HasSelection();
    add(tr("&Undo"), QKeySequence::Undo, &TTextView::Undo, control_.CanUndo());
    add(tr("&Redo"), QKeySequence::Redo, &TTextView::Redo, control_.CanRedo());
    menu.addSeparator();
    add(tr("Cu&t"), QKeySequence::Cut, &TTextView::Cut, selected);
    add(tr("&Copy"), QKeySequence::Copy, &TTextView::Copy, selected);
    add(tr("&Paste"), QKeySequence::Paste, &TTextView::Paste, clipboard_.CanPaste());
    add(tr("Delete"), QKeySequence::UnknownKey, &TTextView::DeleteSelection, selected);
    menu.addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, &TTextView::SelectAll, Text().Size() > 0);
    if (QGuiApplication::styleHints()->useRtlExtensions()) {
        menu.addSeparator();
        QMenu *controls = menu.addMenu(QCoreApplication::translate(
            "QUnicodeControlCharacterMenu", "Insert Unicode control character"));
        for (const TControlCharacter &c : ControlCharacters)
            controls->addAction(QCoreApplication::translate("QUnicodeControlCharacterMenu", c.Name),
                                this, [this, code = c.Code] {
                                    CallGuarded([&] { control_.InsertText(QString(QChar(code))); });
                                });
    }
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
    autoScroll_.stop();
    update();
}

void TTextView::resizeEvent(QResizeEvent *Event)
{
    QFrame::resizeEvent(Event);
    UpdateArea();
}

void TTextView::changeEvent(QEvent *Event)
{
    QFrame::changeEvent(Event);
    if (Event->type() == QEvent::FontChange || Event->type() == QEvent::LayoutDirectionChange)
        UpdateArea();
}

void TTextView::timerEvent(QTimerEvent *Event)
{
    if (Event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        update();
    } else if (Event->timerId() == autoScroll_.timerId()) {
        AutoScroll();
    } else if (Event->timerId() == follow_.timerId()) {
        FollowLines();
    } else if (Event->timerId() == areaLater_.timerId()) {
        if (!wrapping_)
            UpdateArea();
    } else {
        QFrame::timerEvent(Event);
    }
}

void TTextView::FollowLines()
{
    // A few milliseconds at a time, so that the box answers meanwhile: the lines of the caret's
    // paragraph, then of the last one, which Ctrl+End goes to.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4);
    TLineLayout &layout = control_.Layout();
    // A format taken in scrolls the text, which the input method hears of.
    if (layout.Preparing())
        control_.TakePreparedFormat();
    // Lines of a format still being prepared are not worth following.
    if (!layout.Preparing() && !layout.FollowUntil(control_.Caret(), until) &&
        !layout.FollowUntil(Text().Size(), until)) {
        follow_.stop();
        return;
    }
    // While threads wrap, a look now and then is enough.
    follow_.start(layout.Wrapping() ? 10 : 0, this);
}

void TTextView::wheelEvent(QWheelEvent *Event)
{
    // The wheel scrolls the text as the old text edit's hidden scroll bar did; the caret stays.
    wheelDelta_ += Event->angleDelta().y();
    const int steps = wheelDelta_ / 120;
    wheelDelta_ -= steps * 120;
    if (steps != 0)
        control_.ScrollLines(-steps * QApplication::wheelScrollLines());
    Event->accept();
}

void TTextView::TextChanged(const TTextChange &Change)
{
    input_.Edited();
    NotifyTextChanged(this, Change);
    follow_.start(0, this);
    update();
}

void TTextView::SelectionChanged()
{
    if (!selecting_)
        clipboard_.Selected();
    NotifySelectionChanged(this);
    update();
}

void TTextView::CaretMoved()
{
    RestartBlink();
    update();
    TellInputMethod();
    NotifyCaretMoved(this);
}

void TTextView::TellInputMethod()
{
    // Its candidate window goes where the caret is drawn: it hears of every move of it, the
    // text's scrolling and the input method's own text included.
    if (hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void TTextView::EndPreedit()
{
    // As in the toolkit's text edit, a click first has the input method commit its text, and
    // what it leaves is dropped.
    if (preedit_.isEmpty())
        return;
    QGuiApplication::inputMethod()->commit();
    if (preedit_.isEmpty())
        return;
    preedit_.clear();
    control_.Layout().SetPreedit(0, QString(), 0, {});
    update();
}

void TTextView::RestartBlink()
{
    caretShown_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void TTextView::inputMethodEvent(QInputMethodEvent *Event)
{
    // As in the toolkit's text edit, the selection goes as soon as the input method brings text:
    // when that is the text it composes, in a step of its own before the one it commits.
    const bool bringsText = !Event->commitString().isEmpty() ||
                            Event->preeditString() != preedit_ || Event->replacementLength() > 0;
    if (bringsText && Event->commitString().isEmpty() && Event->replacementLength() == 0)
        control_.DeleteSelection();
    if (!Event->commitString().isEmpty() || Event->replacementLength() > 0) {
        if (Event->replacementLength() > 0 || Event->replacementStart() != 0)
            ReplaceRoundCaret(*this, *Event);
        else
            control_.Replace(control_.SelectionStart(), control_.SelectionEnd(),
                             Event->commitString(), TEditKind::Other);
    }
    preedit_ = Event->preeditString();
    int cursor = int(preedit_.size());
    QList<QTextLayout::FormatRange> formats;
    // The input method's own look for its text (an underline, the part being converted), and
    // where in it the caret stands.
    for (const QInputMethodEvent::Attribute &a : Event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            cursor = a.start;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (format.isValid())
                formats.append({a.start, a.length, format});
        }
    }
    control_.Layout().SetPreedit(control_.Caret(), preedit_, cursor, formats);
    control_.EnsureCaretVisible();
    update();
    TellInputMethod();
    Event->accept();
}

QVariant TTextView::inputMethodQuery(Qt::InputMethodQuery Query) const
{
    // Asked in the middle of the toolkit's own work: an error is reported later.
    return QueryGuarded(QVariant(),
                        [&] { return const_cast<TTextView *>(this)->InputMethodAnswer(Query); });
}

QVariant TTextView::InputMethodAnswer(Qt::InputMethodQuery Query)
{
    switch (Query) {
    case Qt::ImEnabled:
        return true;
    // Where the caret is drawn, and where it would be at the anchor, from the text's area
    // inside the frame, as the toolkit's text edit answers.
    case Qt::ImCursorRectangle:
    case Qt::ImAnchorRectangle: {
        const std::int64_t at =
            Query == Qt::ImCursorRectangle ? control_.Caret() : control_.Anchor();
        RequireLinesAt(at);
        QRectF rect = control_.CharacterRect(at, true);
        rect.setWidth(cursorWidth_);
        return rect.translated(-contentsRect().topLeft());
    }
    case Qt::ImFont:
        return font();
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
    case Qt::ImAbsolutePosition:
        return InputMethodText(*this).Answer(Query);
    default:
        return QFrame::inputMethodQuery(Query);
    }
}
