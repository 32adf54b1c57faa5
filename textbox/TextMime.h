// textbox/: the text box behind Memo1.
#pragma once

#include "core/PieceTable.h"
#include "widgets/X11SelectionOwner.h"

#include <QByteArray>
#include <QClipboard>
#include <QMimeData>
#include <QString>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>

// What a paste or a drop takes from an offer: its bytes, as they are, where the offer names
// them UTF-8; else its characters.
struct TOfferedText
{
    QByteArray Utf8;
    QString Characters;

    bool IsEmpty() const { return Utf8.isEmpty() && Characters.isEmpty(); }
    // In bytes or in characters.
    qsizetype Size() const { return Utf8.isEmpty() ? Characters.size() : Utf8.size(); }
};
TOfferedText OfferedText(const QMimeData *Offered);
// Whether there is text to take from the offer, told from its names alone.
bool OffersText(const QMimeData *Offered);
// Whether a drop of the offer brings text: files or addresses alone (a file manager's drag, a
// link's) do not, whatever text they come with, since the program reads a file only through its
// open button.
bool DropsText(const QMimeData *Data);

// A copy of part of a text, for the clipboard, the X primary selection or a drag. A small one
// is its characters at once; a big one is decoded on a thread of its own from the moment it is
// made, so that selecting the whole of a big text costs the window nothing, and another program
// asking for it waits at most for what is left. It keeps only what it copied.
class TTextMime : public QMimeData
{
public:
    TTextMime(TPieceTable Text, std::int64_t From, std::int64_t To);
    ~TTextMime() override;

    // The box is about to take another text: no copy still offered keeps it, but for as long
    // as one is still being decoded from it.
    static void LetGoOfTexts();

    // The copy's table and range while it still has them: a paste of it into the same text
    // takes its pieces as they are.
    const TPieceTable *Source() const { return source_ ? &*source_ : nullptr; }
    std::int64_t From() const { return from_; }
    std::int64_t To() const { return to_; }

    // A big copy's UTF-8 as it is made, for another program to read; null for a small one.
    std::shared_ptr<TSelectionSource> Served() const;

    QStringList formats() const override;
    bool hasFormat(const QString &MimeType) const override;

protected:
    QVariant retrieveData(const QString &MimeType, QMetaType Type) const override;

private:
    class TDecoding;
    const QByteArray &Finish() const;

    std::optional<TPieceTable> source_;
    std::int64_t from_ = 0;
    std::int64_t to_ = 0;
    QString small_;
    mutable QByteArray big_; // as UTF-8, once decoded
    // Shared by the copies of the same stretch of the same text, such as the X selection's and
    // the clipboard's after Ctrl+A, Ctrl+C.
    mutable std::shared_ptr<TDecoding> decoding_;
};

// Puts Copy on the clipboard or the X primary selection, taking it: on X11 a big one is served
// to other programs from a thread of the program's own, any other through the toolkit.
void PutCopy(TTextMime *Copy, QClipboard::Mode Mode);
// The copy of the program's own that the clipboard or the selection holds now, if any: a paste
// of it takes its pieces as they are.
const TTextMime *OwnCopy(QClipboard::Mode Mode);
