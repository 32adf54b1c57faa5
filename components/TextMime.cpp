#include "TextMime.h"

#include "Application.h"
#include "core/TextDecoding.h"

#include <set>

namespace {

const QString PlainTextType = QStringLiteral("text/plain");

// A selection up to this size is copied as it is made; a bigger one is decoded on a thread of
// its own meanwhile, and only when it is asked for does the asking wait for what is left.
constexpr std::int64_t SmallCopy = 1 << 20;
// How much of a big copy is decoded at a time, so that no more than this is held twice.
constexpr std::int64_t DecodeBlock = 4 << 20;

// The copies the clipboard and the X selection offer now; the toolkit deletes them, also after
// static objects are gone at the end, so the set is never destroyed.
std::set<TTextMime *> &Offered()
{
    static auto *offered = new std::set<TTextMime *>;
    return *offered;
}

// What a copy holds as UTF-8, each line break one "\n", made a block at a time. Decoding starts
// only at paragraph starts or at the ends of earlier blocks, which are character boundaries.
QByteArray Utf8Of(const TPieceTable &text, std::int64_t from, std::int64_t to)
{
    QByteArray utf8;
    utf8.reserve(qsizetype(std::min<std::int64_t>(to - from, std::int64_t(1) << 30)));
    std::int64_t at = from;
    while (at < to) {
        std::int64_t end = std::min(to, at + DecodeBlock);
        if (end < to)
            end = AdvanceCharacters(text, end, 0);
        utf8 += PlainText(text, at, end).toUtf8();
        at = end;
    }
    return utf8;
}

} // namespace

TTextMime::TTextMime(TPieceTable Text, std::int64_t From, std::int64_t To)
    : source_(Text), from_(From), to_(To)
{
    Offered().insert(this);
    if (To - From <= SmallCopy) {
        small_ = PlainText(Text, From, To);
        return;
    }
    // Decoded meanwhile from a copy of the table with typed bytes of its own, which nothing
    // changes while typing goes on.
    auto table = std::make_shared<const TPieceTable>(Text.WithOwnTypedBytes());
    decoding_ =
        std::async(std::launch::async, [table, From, To] { return Utf8Of(*table, From, To); });
}

TTextMime::~TTextMime()
{
    Offered().erase(this);
    // A copy being decoded is waited for: its thread reads the table.
    if (decoding_.valid())
        decoding_.wait();
}

void TTextMime::LetGoOfTexts()
{
    for (TTextMime *mime : Offered()) {
        mime->source_.reset();
        try {
            mime->Finish();
        } catch (...) {
            // A copy that could not be decoded is left empty; the load goes on.
            mime->big_.clear();
        }
    }
}

const QByteArray &TTextMime::Finish() const
{
    if (decoding_.valid())
        big_ = decoding_.get();
    return big_;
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
        if (!small_.isNull())
            return Type.id() == QMetaType::QByteArray ? QVariant(small_.toUtf8())
                                                      : QVariant(small_);
        const QByteArray &utf8 = Finish();
        if (Type.id() == QMetaType::QByteArray)
            return utf8;
        return QString::fromUtf8(utf8);
    });
}
