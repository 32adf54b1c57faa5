// textbox/: the text box behind Memo1.
#pragma once

#include "TextMime.h"
#include "core/PieceTable.h"

#include <functional>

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
