// textbox/: the text box behind Memo1.
#pragma once

#include "TextMime.h"
#include "core/PieceTable.h"
#include "widgets/X11SelectionReader.h"

#include <functional>
#include <optional>

class QWidget;

// An offer of more than this, in bytes or characters, is made ready on a thread of its own;
// a smaller one at once, in less time than the window can be seen to stop.
constexpr qsizetype BigPaste = 8 << 20;

// A test's hold on a big paste's thread: called there, before the work starts and after it has
// ended, whichever way.
struct TPasteOptions
{
    std::function<void()> BeforeMaking;
    std::function<void()> AfterMaking;
};
TPasteOptions &PasteOptions();

// The bytes Offered puts in a box, as PastedBytes makes them. A big offer's are made on a thread
// of their own, while this thread keeps every window painted and answering the desktop but lets
// none take input, as a load does; after the load's delay a modal progress window over Window
// shows how far it has got, and its Cancel abandons the paste at once with EAbort. Throws what
// making them throws, std::bad_alloc.
TTypedBlock MakePastedBytes(const TOfferedText &Offered, QWidget *Window);

// A paste's bytes, and whether they are a big paste's, which go into the text as they were made.
struct TPastedBytes
{
    TTypedBlock Bytes;
    bool Big = false;
};

// The text another program holds as the X selection Which, read on a thread of its own and made
// into a paste's bytes there as MakePastedBytes makes them, while this thread keeps every window
// painted and answering but lets none take input; after the load's delay a modal progress window
// over Window shows the bytes read, and its Cancel abandons the paste at once with EAbort.
// Nothing where the owner offers its text only under names not read here, or the X server cannot
// be reached, for the toolkit's clipboard to try. Throws EAbort, which says nothing, where there
// is no text to paste: no owner, a refusal, an owner gone or silent, an empty text; and
// std::bad_alloc.
std::optional<TPastedBytes> ReadPastedBytes(TX11Selection Which, QWidget *Window);
