#include "TextMime.h"

#include "Application.h"
#include "TextDecoding.h"

#include <set>

namespace {

const QString PlainTextType = QStringLiteral("text/plain");

// The copies the clipboard and the X selection offer now; the toolkit deletes them, also after
// static objects are gone at the end, so the set is never destroyed.
std::set<TTextMime *> &Offered()
{
    static auto *offered = new std::set<TTextMime *>;
    return *offered;
}

} // namespace

TTextMime::TTextMime(TPieceTable Text, std::int64_t From, std::int64_t To)
    : text_(std::move(Text)), from_(From), to_(To)
{
    Offered().insert(this);
}

TTextMime::~TTextMime()
{
    Offered().erase(this);
}

void TTextMime::LetGoOfTexts()
{
    for (TTextMime *mime : Offered())
        mime->LetGoOfText();
}

void TTextMime::LetGoOfText()
{
    if (decoded_ || to_ - from_ > (1 << 20))
        return;
    decoded_ = PlainText(text_, from_, to_);
    text_ = TPieceTable();
    from_ = to_ = 0;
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
