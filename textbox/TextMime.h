// textbox/: the text box behind Memo1.
#pragma once

#include "core/PieceTable.h"
#include "xselection/SelectionSource.h"

#include <QByteArray>
#include <QMimeData>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// A copy of part of a text, for the clipboard, the X primary selection or a drag. A small one
// is its characters at once; a big one is decoded on a thread of its own, from the moment it is
// made or, for a selection that is only made, the first time it is asked for, so that selecting
// the whole of a big text costs nothing, and another program asking for it waits at most for
// what is left. It keeps only what it copied.
class TTextMime : public QMimeData
{
public:
    enum class TMaking
    {
        Now,
        WhenAsked,
    };
    TTextMime(TPieceTable Text, std::int64_t From, std::int64_t To, TMaking Making = TMaking::Now);
    ~TTextMime() override;

    // The box is about to take another text: no copy still offered keeps it, but for as long
    // as one is still being decoded from it; a copy not asked for yet offers nothing any more.
    static void LetGoOfTexts();

    // The copy's table and range while it still has them: a paste of it into the same text
    // takes its pieces as they are.
    const TPieceTable *Source() const { return source_ ? &*source_ : nullptr; }
    std::int64_t From() const { return from_; }
    std::int64_t To() const { return to_; }

    // A big copy's UTF-8 as it is made, for another program to read; null for a small one.
    std::shared_ptr<TSelectionSource> Served() const;
    // Whether a big copy's UTF-8 is being made, or made.
    bool Making() const;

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
