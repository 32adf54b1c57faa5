// textbox/: the text box behind Memo1.
#include "TextClipboard.h"

#include "TextControl.h"
#include "TextMime.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

// The name that says the bytes are UTF-8, under which the toolkit's X11 clipboard hands them
// over as they came.
const QString Utf8TextType = QStringLiteral("text/plain;charset=utf-8");

TXSelection SelectionOf(QClipboard::Mode Mode)
{
    return Mode == QClipboard::Selection ? TXSelection::Primary : TXSelection::Clipboard;
}

// The copies the program's own X selections serve now, one for each selection, kept on the
// window's thread; let go of as the application ends.
std::unique_ptr<TTextMime> &ServedCopy(QClipboard::Mode Mode)
{
    static std::unique_ptr<TTextMime> *copies = [] {
        auto *made = new std::unique_ptr<TTextMime>[2];
        qAddPostRoutine([] {
            copies[0].reset();
            copies[1].reset();
        });
        return made;
    }();
    std::unique_ptr<TTextMime> &copy = copies[Mode == QClipboard::Selection ? 1 : 0];
    // Once another program took the selection, or the copy failed, it is served no more.
    const TXSelections *selections = TXSelections::Shared();
    if (copy && !(selections && selections->Owns(SelectionOf(Mode))))
        copy.reset();
    return copy;
}

// Puts Copy on the clipboard or the X primary selection, taking it: on X a big one is served
// to other programs by the program's own X selections, any other through the toolkit.
void PutCopy(TTextMime *Copy, QClipboard::Mode Mode)
{
    std::unique_ptr<TTextMime> copy(Copy);
    QClipboard *clipboard = QGuiApplication::clipboard();
    TXSelections *selections = TXSelections::Shared();
    if (std::shared_ptr<TSelectionSource> source = selections ? copy->Served() : nullptr) {
        // The toolkit lets go first, so that it neither thinks it still holds the selection
        // nor lets go of ours later.
        if ((Mode == QClipboard::Clipboard && clipboard->ownsClipboard()) ||
            (Mode == QClipboard::Selection && clipboard->ownsSelection()))
            clipboard->clear(Mode);
        ServedCopy(Mode).reset();
        if (selections->Offer(SelectionOf(Mode), std::move(source))) {
            ServedCopy(Mode) = std::move(copy);
            return;
        }
    }
    if (selections) {
        ServedCopy(Mode).reset();
        selections->Drop(SelectionOf(Mode));
    }
    clipboard->setMimeData(copy.release(), Mode);
}

} // namespace

TOfferedText OfferedText(const QMimeData *Offered)
{
    if (!Offered)
        return {};
    if (Offered->formats().contains(Utf8TextType)) {
        TOfferedText text{Offered->data(Utf8TextType), {}};
        if (!text.Utf8.isEmpty())
            return text;
    }
    // The toolkit's X11 clipboard names an offer of UTF8_STRING, STRING or TEXT "text/plain" and
    // hands it over as characters only, whichever way it is asked for.
    if (Offered->hasText())
        return {{}, Offered->text()};
    return {};
}

bool OffersText(const QMimeData *Offered)
{
    return Offered && (Offered->hasText() || Offered->formats().contains(Utf8TextType));
}

// Files or addresses alone (a file manager's drag, a link's) are no text to drop: the program
// reads a file only through its open button. Their text, if any, is the addresses themselves.
bool DropsText(const QMimeData *Data, bool FromAnotherProgram)
{
    if (!OffersText(Data))
        return false;
    if (!Data->hasUrls())
        return true;
    if (FromAnotherProgram && OnX11())
        return false;
    QStringList names;
    for (const QUrl &url : Data->urls())
        names << url.toString() << url.toLocalFile() << url.toDisplayString();
    const QStringList lines = Data->text().split(u'\n', Qt::SkipEmptyParts);
    return std::any_of(lines.begin(), lines.end(), [&](const QString &Line) {
        return !Line.trimmed().isEmpty() && !names.contains(Line.trimmed());
    });
}

const TTextMime *OwnCopy(QClipboard::Mode Mode)
{
    if (const std::unique_ptr<TTextMime> &copy = ServedCopy(Mode))
        return copy.get();
    return dynamic_cast<const TTextMime *>(QGuiApplication::clipboard()->mimeData(Mode));
}

TTextClipboard::TTextClipboard(TTextControl &Control, QWidget &View)
    : control_(Control), view_(View)
{
}

void TTextClipboard::Cut()
{
    if (!control_.HasSelection())
        return;
    Copy();
    control_.DeleteSelection();
}

void TTextClipboard::Copy()
{
    if (control_.HasSelection())
        PutCopy(new TTextMime(control_.Text(), control_.SelectionStart(), control_.SelectionEnd()),
                QClipboard::Clipboard);
}

void TTextClipboard::Selected()
{
    // Made only when another program asks for it: selecting costs no copy of the text.
    if (control_.HasSelection() && QGuiApplication::clipboard()->supportsSelection())
        PutCopy(new TTextMime(control_.Text(), control_.SelectionStart(), control_.SelectionEnd(),
                              TTextMime::TMaking::WhenAsked),
                QClipboard::Selection);
}

bool TTextClipboard::CanPaste() const
{
    const QMimeData *own = OwnCopy(QClipboard::Clipboard);
    if (own)
        return OffersText(own);
    // The toolkit would ask another program what it offers and wait for its answer: the X
    // server alone says whether anyone holds the clipboard, and the paste finds out the rest.
    if (ReadsSelectionItself(QClipboard::Clipboard))
        return ClipboardHeld();
    return OffersText(QGuiApplication::clipboard()->mimeData());
}

QMimeData *TTextClipboard::DragCopy() const
{
    return new TTextMime(control_.Text(), control_.SelectionStart(), control_.SelectionEnd());
}

void TTextClipboard::Paste(QClipboard::Mode Mode, std::optional<std::int64_t> At)
{
    const std::int64_t anchor = control_.Anchor();
    const std::int64_t caret = control_.Caret();
    try {
        PasteAt(Mode, At);
    } catch (...) {
        control_.SetSelection(anchor, caret);
        throw;
    }
}

void TTextClipboard::PasteAt(QClipboard::Mode Mode, std::optional<std::int64_t> At)
{
    const TTextMime *own = OwnCopy(Mode);
    // A copy of this text goes back in as the pieces it was: nothing decoded, nothing copied.
    if (own && own->Source()) {
        const TPieceTable source = *own->Source();
        const std::int64_t from = own->From();
        const std::int64_t to = own->To();
        if (At)
            control_.MoveTo(*At, false);
        if (control_.ReplaceWithPieces(control_.SelectionStart(), control_.SelectionEnd(), source,
                                       from, to))
            return;
    }
    // Another program's text on X is read on a thread of our own: the toolkit would read it all
    // on this one, the window unanswered meanwhile. Read before the caret moves.
    if (!own && ReadsSelectionItself(Mode)) {
        if (std::optional<TPastedBytes> pasted =
                ReadPastedBytes(SelectionOf(Mode), Room(!At), view_.window())) {
            if (At && control_.Caret() != *At)
                control_.MoveTo(*At, false);
            Insert(*pasted);
            return;
        }
    }
    const QMimeData *offered = own ? own : QGuiApplication::clipboard()->mimeData(Mode);
    const TOfferedText text = OfferedText(offered);
    if (At && control_.Caret() != *At)
        control_.MoveTo(*At, false);
    Insert(text);
}

bool TTextClipboard::ReadsSelectionItself(QClipboard::Mode Mode)
{
    // What the toolkit holds itself, another window's copy of this program, it hands over as it is.
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const bool toolkits =
        Mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    return OnX11() && !toolkits;
}

void TTextClipboard::Drop(const QDropEvent &Event, std::int64_t At)
{
    const std::int64_t anchor = control_.Anchor();
    const std::int64_t caret = control_.Caret();
    try {
        std::optional<TPastedBytes> read;
        // Another program's drop, whose bytes the toolkit would read on this thread.
        if (!Event.source() && OnX11())
            read = ReadPastedBytes(TXSelection::Drop, Room(false), view_.window());
        control_.MoveTo(At, false);
        if (read)
            Insert(*read);
        else
            Insert(OfferedText(Event.mimeData()));
    } catch (...) {
        control_.SetSelection(anchor, caret);
        throw;
    }
    // A copy within the box is left unselected, the caret where it was dropped, as in the
    // toolkit's text edit; another program's text, or another widget's, is selected.
    if (Event.source() == &view_)
        control_.MoveTo(At, false);
    else
        control_.SetSelection(At, control_.Caret());
}

std::int64_t TTextClipboard::Room(bool ReplacesSelection) const
{
    const std::int64_t replaced =
        ReplacesSelection ? control_.SelectionEnd() - control_.SelectionStart() : 0;
    return control_.Document().Capacity() - control_.Text().Size() + replaced;
}

void TTextClipboard::Insert(const TOfferedText &Offered)
{
    if (Offered.IsEmpty())
        return;
    TPastedBytes bytes = MakePastedBytes(Offered, view_.window());
    Insert(bytes);
}

void TTextClipboard::Insert(TPastedBytes &Bytes)
{
    const std::int64_t from = control_.SelectionStart();
    const std::int64_t to = control_.SelectionEnd();
    // A big paste's bytes go in as they were made; a small one's join the typed bytes.
    if (Bytes.Big)
        control_.ReplaceWithBlock(from, to, Bytes.Bytes);
    else
        control_.ReplaceBytes(from, to, Bytes.Bytes.View(), TEditKind::Other);
}
