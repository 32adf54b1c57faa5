// textbox/: the text box behind Memo1.
#pragma once

#include "TextPaste.h"

#include <QClipboard>

#include <cstdint>
#include <optional>

class QDropEvent;
class QMimeData;
class QWidget;
class TTextControl;
class TTextMime;

// What a paste or a drop takes from an offer of the toolkit's.
TOfferedText OfferedText(const QMimeData *Offered);
// Whether there is text to take from the offer, told from its names alone.
bool OffersText(const QMimeData *Offered);
// Whether a drop of the offer brings text: files or addresses alone (a file manager's drag, a
// link's) do not, whatever text they come with, since the program reads a file only through its
// open button. Another program's (FromAnotherProgram) offer of addresses on X is refused from its
// names alone: its text and addresses would be read on the window's thread.
bool DropsText(const QMimeData *Data, bool FromAnotherProgram);

// The copy of the program's own that the clipboard or the primary selection holds now, if any:
// a paste of it takes its pieces as they are.
const TTextMime *OwnCopy(QClipboard::Mode Mode);

// The box's clipboard, as the toolkit's own text control has one: it decides where a copy goes
// and where a paste or a drop comes from, and the widget only passes the keys, clicks and drops
// on. A copy goes to the toolkit's clipboard, or on X, a big one (over 1 MiB) to the program's
// own X selections, which serve it from a thread of their own; the selection made is offered as
// the X primary selection, made only when asked for. A paste takes the box's own copy of this
// text as the pieces it was, another program's X selection (or drop) read on a thread, or the
// toolkit's offer; whatever would not fit in the box is refused with EMemoCapacityError.
class TTextClipboard
{
public:
    // View: the widget, whose window the progress window stands over.
    TTextClipboard(TTextControl &Control, QWidget &View);
    TTextClipboard(const TTextClipboard &) = delete;
    TTextClipboard &operator=(const TTextClipboard &) = delete;

    void Cut();
    void Copy();
    // The selection just made, for the X primary selection.
    void Selected();
    // From the clipboard or the primary selection, in place of the selection, or at At (the
    // middle click's), in one step; a paste that fails leaves the caret as it was.
    void Paste(QClipboard::Mode Mode, std::optional<std::int64_t> At = std::nullopt);
    // Whether the clipboard holds text to paste, told from the offer's names alone: reading a
    // big one only to show the menu would stop the window. Another program's on X is not asked
    // at all: whether anyone holds the clipboard says it.
    bool CanPaste() const;
    // What a drag of the selection offers.
    QMimeData *DragCopy() const;
    // The text of a drop at At: another program's or widget's selected once it is in, a copy
    // from this box left unselected with the caret at At; a drop that fails leaves the caret as
    // it was. Another program's drop on X is read as its paste
    // would be.
    void Drop(const QDropEvent &Event, std::int64_t At);

private:
    void PasteAt(QClipboard::Mode Mode, std::optional<std::int64_t> At);
    // Whether a paste from Mode reads another program's offer itself, not through the toolkit.
    static bool ReadsSelectionItself(QClipboard::Mode Mode);
    // The bytes a paste may add: the capacity's room, with the selection's own if it replaces it.
    std::int64_t Room(bool ReplacesSelection) const;
    void Insert(const TOfferedText &Offered);
    // In place of the selection, in one step; a big paste's as they are.
    void Insert(TPastedBytes &Bytes);

    TTextControl &control_;
    QWidget &view_;
};
