// textbox/: the text box behind Memo1.
#include "TextInput.h"

#include "TextControl.h"

#include <QKeyEvent>

#include <cmath>

namespace {

using TMove = TTextControl::TMove;

// KeyPress walks these rows in order. One row serves both forms of a key, since whether Select
// matched becomes the flag that extends the selection.
struct TMoveKey
{
    QKeySequence::StandardKey Move;
    QKeySequence::StandardKey Select;
    TMove To;
};

// The caret keys, as the desktop binds them.
const TMoveKey MoveKeys[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, TMove::NextCharacter},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, TMove::PreviousCharacter},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, TMove::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, TMove::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, TMove::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, TMove::PreviousLine},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, TMove::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, TMove::PreviousPage},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, TMove::LineStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, TMove::LineEnd},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, TMove::TextStart},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, TMove::TextEnd},
};

// In a right-to-left paragraph the arrows go the other way through the text.
TMove Mirrored(TMove Move)
{
    switch (Move) {
    case TMove::NextCharacter:
        return TMove::PreviousCharacter;
    case TMove::PreviousCharacter:
        return TMove::NextCharacter;
    case TMove::NextWord:
        return TMove::PreviousWord;
    case TMove::PreviousWord:
        return TMove::NextWord;
    default:
        return Move;
    }
}

Qt::KeyboardModifiers Held(const QKeyEvent *Event)
{
    return Event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
}

bool IsCommand(const QKeyEvent *Event)
{
    return Held(Event) & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

bool TTextInput::IsOwnKey(const QKeyEvent *Event)
{
    const Qt::KeyboardModifiers held = Held(Event);
    // Comes first so that Alt+Home or Alt+Backspace is refused too, not just Alt with a letter.
    if (held & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (!Event->text().isEmpty() && Event->text().at(0).isPrint() && !IsCommand(Event))
        return true;
    const int key = Event->key();
    // Relies on Qt numbering Home, End, the four arrows, PageUp and PageDown in one unbroken run.
    // Ctrl and Shift may be held with them.
    const bool movement = key >= Qt::Key_Home && key <= Qt::Key_PageDown;
    const bool editing = key == Qt::Key_Backspace || key == Qt::Key_Delete ||
                         key == Qt::Key_Insert || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (movement || editing)
        return true;
    return Event->matches(QKeySequence::Undo) || Event->matches(QKeySequence::Redo) ||
           Event->matches(QKeySequence::SelectAll) || ClipboardKey(Event) != TClipboardKey::None;
}

TTextInput::TClipboardKey TTextInput::ClipboardKey(const QKeyEvent *Event)
{
    // The comparisons below are exact: Shift+Delete cuts, but Ctrl+Shift+Delete does not through
    // this test.
    const Qt::KeyboardModifiers held = Held(Event);
    const int key = Event->key();
    if (Event->matches(QKeySequence::Cut) || (key == Qt::Key_Delete && held == Qt::ShiftModifier))
        return TClipboardKey::Cut;
    if (Event->matches(QKeySequence::Copy) ||
        (key == Qt::Key_Insert && held == Qt::ControlModifier))
        return TClipboardKey::Copy;
    if (Event->matches(QKeySequence::Paste) || (key == Qt::Key_Insert && held == Qt::ShiftModifier))
        return TClipboardKey::Paste;
    return TClipboardKey::None;
}

// Bound shortcuts are tried first, then bare keys, then typed text. The view asks ClipboardKey
// beforehand, and on false it ignores the event.
bool TTextInput::KeyPress(const QKeyEvent *Event)
{
    if (Event->matches(QKeySequence::Undo)) {
        control_.Undo();
        return true;
    }
    if (Event->matches(QKeySequence::Redo)) {
        control_.Redo();
        return true;
    }
    if (Event->matches(QKeySequence::SelectAll)) {
        control_.SelectAll();
        return true;
    }
    // The direction comes from the line the caret is on, not from the anchor's, even while a
    // selection is being extended.
    const bool rightToLeft =
        control_.Layout().Direction(control_.Layout().LineAt(control_.Caret())) == Qt::RightToLeft;
    for (const TMoveKey &key : MoveKeys) {
        const bool select = Event->matches(key.Select);
        if (select || Event->matches(key.Move)) {
            control_.Move(rightToLeft ? Mirrored(key.To) : key.To, select);
            return true;
        }
    }
    // The flag asks for a whole word; the bare Backspace and Delete tests further down pass false.
    if (Event->matches(QKeySequence::DeleteStartOfWord)) {
        control_.DeleteBackward(true);
        return true;
    }
    if (Event->matches(QKeySequence::DeleteEndOfWord)) {
        control_.DeleteForward(true);
        return true;
    }
    const Qt::KeyboardModifiers held = Held(Event);
    const int key = Event->key();
    // Shift+Backspace deletes like Backspace alone, while Delete below must be bare because
    // Shift+Delete is a cut.
    if (key == Qt::Key_Backspace && !(held & ~Qt::ShiftModifier)) {
        control_.DeleteBackward(false);
        return true;
    }
    if (key == Qt::Key_Delete && held == Qt::NoModifier) {
        control_.DeleteForward(false);
        return true;
    }
    // Must precede the text test: the text of Return is a carriage return, which is not printable
    // and would be turned away there.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !IsCommand(Event)) {
        control_.Type(QStringLiteral("\n"), TEditKind::Other);
        return true;
    }
    // Alt with a letter is the window's, as a command: it types nothing.
    const QString typed = Event->text();
    // Control characters fail isPrint, so Tab and Escape fall through to false.
    if (!typed.isEmpty() && typed.at(0).isPrint() && !IsCommand(Event)) {
        control_.Type(typed);
        return true;
    }
    return false;
}

std::pair<std::int64_t, std::int64_t> TTextInput::UnitAt(std::int64_t Position) const
{
    switch (unit_) {
    case TUnit::Word:
        return control_.WordAt(Position);
    case TUnit::Paragraph:
        return control_.ParagraphAt(Position);
    default:
        // An empty range; Press and DragTo both deal with single characters before they would ask
        // for one.
        return {Position, Position};
    }
}

void TTextInput::Press(std::int64_t Position, qreal X, int Count, bool Extend)
{
    if (Count == 1 && Extend && unit_ != TUnit::Character) {
        DragTo(Position, X);
        return;
    }
    unit_ = Count >= 3 ? TUnit::Paragraph : Count == 2 ? TUnit::Word : TUnit::Character;
    if (unit_ == TUnit::Character) {
        control_.MoveTo(Position, Extend);
        unitStart_ = unitEnd_ = control_.Anchor();
        return;
    }
    std::tie(unitStart_, unitEnd_) = UnitAt(Position);
    control_.SetSelection(unitStart_, unitEnd_);
}

void TTextInput::DragTo(std::int64_t Position, qreal X)
{
    if (unit_ == TUnit::Character) {
        control_.MoveTo(Position, true);
        return;
    }
    // The unit first selected stays selected, whichever way the pointer goes.
    if (Position >= unitStart_ && Position <= unitEnd_) {
        control_.SetSelection(unitStart_, unitEnd_);
        return;
    }
    // The anchor is the far edge of the first unit. With a word at 10 to 15, dragging to 3 anchors
    // at 15 and dragging to 20 anchors at 10, so the word stays covered.
    const std::int64_t anchor = Position < unitStart_ ? unitEnd_ : unitStart_;
    const auto [start, end] = UnitAt(Position);
    if (unit_ == TUnit::Paragraph) {
        control_.SetSelection(anchor, Position < unitStart_ ? start : end);
        return;
    }
    // To the nearer edge of the word under the pointer; between words nothing changes.
    const QRectF first = control_.CharacterRect(start);
    const QRectF last = control_.CharacterRect(end);
    // Also leaves the selection alone when the word's two edges stand at different heights, where
    // X cannot tell which is nearer.
    if (first.top() != last.top() || X < first.left() || X > last.left())
        return;
    // With edges at 100 and 140, X of 115 takes the start and 125 the end; the exact middle, 120,
    // takes the end.
    control_.SetSelection(anchor, X - first.left() < last.left() - X ? start : end);
}

Qt::DropAction TTextInput::DropAction(bool Own, Qt::KeyboardModifiers Held,
                                      Qt::DropActions Possible)
{
    const bool control = Held & Qt::ControlModifier;
    // Ctrl wins over Shift: with both held, a drop is a copy from either source.
    const bool move = Own ? !control : (Held & Qt::ShiftModifier) && !control;
    const Qt::DropAction wanted = move ? Qt::MoveAction : Qt::CopyAction;
    const Qt::DropAction other = move ? Qt::CopyAction : Qt::MoveAction;
    if (Possible & wanted)
        return wanted;
    return Possible & other ? other : Qt::IgnoreAction;
}

int TTextInput::AutoScrollLines(qreal Past)
{
    constexpr qreal PixelsPerLine = 20;
    // Each full 20 pixels adds a line to the first: 5 past the bottom gives 1, 45 above the top
    // gives -3.
    const int lines = 1 + int(std::abs(Past) / PixelsPerLine);
    return Past < 0 ? -lines : Past > 0 ? lines : 0;
}
