#pragma once

#include "PieceTable.h"

#include <QMimeData>

#include <cstdint>
#include <optional>

// A copy of part of a text, for the clipboard, the X primary selection or a drag: its
// characters are decoded only when a program asks for them, so that selecting the whole of a
// big text costs nothing until then. It keeps the text as it was when copied.
class TTextMime : public QMimeData
{
public:
    TTextMime(TPieceTable Text, std::int64_t From, std::int64_t To);
    ~TTextMime() override;

    // The box is about to take another text: every copy still offered lets go of the text it
    // was made from, keeping only what it copied, so that the text it replaced is not kept.
    static void LetGoOfTexts();

    QStringList formats() const override;
    bool hasFormat(const QString &MimeType) const override;

protected:
    QVariant retrieveData(const QString &MimeType, QMetaType Type) const override;

private:
    void LetGoOfText();

    TPieceTable text_;
    std::int64_t from_;
    std::int64_t to_;
    mutable std::optional<QString> decoded_;
};
