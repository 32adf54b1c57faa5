#include "TextMime.h"

#include "Application.h"
#include "TextDecoding.h"

namespace {

const QString PlainTextType = QStringLiteral("text/plain");

} // namespace

TTextMime::TTextMime(TPieceTable Text, std::int64_t From, std::int64_t To)
    : text_(std::move(Text)), from_(From), to_(To)
{
}

QStringList TTextMime::formats() const
{
    return {PlainTextType};
}

bool TTextMime::hasFormat(const QString &MimeType) const
{
    return MimeType == PlainTextType;
}

QVariant TTextMime::retrieveData(const QString &MimeType, QMetaType Type) const
{
    // Asked for by another program in the middle of the toolkit's clipboard work: running out
    // of memory here gives that program nothing and the user the error report.
    return QueryGuarded(QVariant(), [&]() -> QVariant {
        if (MimeType != PlainTextType)
            return {};
        if (!decoded_)
            decoded_ = PlainText(text_, from_, to_);
        if (Type.id() == QMetaType::QByteArray)
            return decoded_->toUtf8();
        return *decoded_;
    });
}
