// textbox/: the text box behind Memo1.
#pragma once

#include <QPointF>
#include <QString>

#include <cstdint>

class QKeyEvent;
class TTextControl;

// Turns keys and mouse presses into the moves and edits of a TTextControl, as the system's text
// box takes them. It knows nothing of the clipboard, drags or menus, which the view handles.
class TTextInput
{
public:
    explicit TTextInput(TTextControl &Control) : control_(Control) {}

    // Whether the box takes this key itself while it has the focus, before any shortcut of the
    // window: typing, editing and caret keys, the clipboard keys. Alt with a key is never the
    // box's, so that it stays the window's (the buttons' access keys).
    static bool IsOwnKey(const QKeyEvent *Event);
    // What a clipboard key asks for, if it is one.
    enum class TClipboardKey
    {
        None,
        Cut,
        Copy,
        Paste
    };
    static TClipboardKey ClipboardKey(const QKeyEvent *Event);

    // Handles a key that is no clipboard key; false when it is none of the box's.
    bool KeyPress(const QKeyEvent *Event);

    // A press of the left button at X, Count clicks in a row: one places the caret (Shift
    // extends the selection), two select a word, three a paragraph with its line break; moving
    // with the button held extends the selection by the same unit, to the edge of the word
    // nearest the pointer. As in the toolkit's text edit, Shift with a press extends by the unit
    // of the double or triple click before it, until a press without Shift or an edit.
    void Press(std::int64_t Position, qreal X, int Count, bool Extend);
    void DragTo(std::int64_t Position, qreal X);
    // The text changed: the unit first selected is gone.
    void Edited() { unit_ = TUnit::Character; }

    // What a drop does, as the desktop has it: a drag within the box (Own) moves the text and
    // copies it with Ctrl; a text from another program is copied, and moved only with Shift,
    // since a move makes that program delete it. Where the source allows only the other, that
    // one; where neither, none.
    static Qt::DropAction DropAction(bool Own, Qt::KeyboardModifiers Held,
                                     Qt::DropActions Possible);

    // The lines the text scrolls by at each step while the pointer holds Past pixels beyond the
    // text's top (negative) or bottom edge: the further, the faster.
    static int AutoScrollLines(qreal Past);

private:
    enum class TUnit
    {
        Character,
        Word,
        Paragraph
    };
    std::pair<std::int64_t, std::int64_t> UnitAt(std::int64_t Position) const;

    TTextControl &control_;
    TUnit unit_ = TUnit::Character;
    std::int64_t unitStart_ = 0; // the unit first selected
    std::int64_t unitEnd_ = 0;
};
