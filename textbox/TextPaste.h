// textbox/: the text box behind Memo1.
#pragma once

#include "core/PieceTable.h"
#include "xselection/XSelections.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

// What a paste or a drop takes from an offer of the toolkit's: its bytes, as they are, where the
// offer names them UTF-8; else its characters.
struct TOfferedText
{
    QByteArray Utf8;
    QString Characters;

    bool IsEmpty() const { return Utf8.isEmpty() && Characters.isEmpty(); }
    // In bytes or in characters.
    qsizetype Size() const { return Utf8.isEmpty() ? Characters.size() : Utf8.size(); }
};

// An offer of more than this, in bytes or characters, is made ready on a thread of its own;
// a smaller one at once, in less time than the window can be seen to stop.
constexpr qsizetype BigPaste = 8 << 20;

// A test's hold on a paste's thread: called there, before the bytes are made and after, whichever
// way that ended.
struct TPasteOptions
{
    std::function<void()> BeforeMaking;
    std::function<void()> AfterMaking;
};
TPasteOptions &PasteOptions();

// A paste's bytes, each break CR LF, and whether they are a big paste's, which go into the text
// as they were made.
struct TPastedBytes
{
    TTypedBlock Bytes;
    bool Big = false;
};

// The bytes Offered puts in a box, as PastedBytes makes them. A big offer's are made on a thread
// of their own (RunOnThread), the window answering, with the progress window after the load's
// delay, whose Cancel abandons the paste at once with EAbort. Throws what making them throws,
// std::bad_alloc.
TPastedBytes MakePastedBytes(const TOfferedText &Offered, QWidget *Window);

// The text another program holds as the X selection Which (a drop's, too), read on the program's
// own X selections' thread and made into a paste's bytes on a thread of its own (RunOnThread),
// the window answering, with the progress window after the load's delay, whose Cancel abandons
// the paste at once with EAbort. Refused with EMemoCapacityError as soon as it is known that it
// cannot make Room bytes or fewer: at once, when the owner announces as much. Nothing where the
// X server cannot be reached, for the toolkit to try. Throws EAbort, which says nothing, where
// there is no text to paste: no owner, text only under names not read here (the toolkit would
// read them on the window's thread, for as long as the owner sends), a refusal or something
// other than text, an owner gone or silent, an empty text; and std::bad_alloc.
std::optional<TPastedBytes> ReadPastedBytes(TXSelection Which, std::int64_t Room, QWidget *Window);
