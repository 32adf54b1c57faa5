// textbox/: the text box behind Memo1.
#include "TextMime.h"

#include "core/TextDecoding.h"
#include "widgets/Guard.h"

#include <QUrl>

#include <algorithm>
#include <set>

namespace {

const QString PlainTextType = QStringLiteral("text/plain");
// The same, saying it is UTF-8: the name Wayland programs and many X11 ones ask for, and under
// which the toolkit's X11 clipboard hands the bytes over as they came.
const QString Utf8TextType = QStringLiteral("text/plain;charset=utf-8");

// A selection up to this size is copied as it is made; a bigger one is decoded on a thread of
// its own meanwhile, and only when it is asked for does the asking wait for what is left.
constexpr std::int64_t SmallCopy = 1 << 20;

// The copies the clipboard and the X selection offer now; the toolkit deletes them, also after
// static objects are gone at the end, so the set is never destroyed.
std::set<TTextMime *> &Offered()
{
    static auto *offered = new std::set<TTextMime *>;
    return *offered;
}

// What a copy holds as UTF-8, each line break one "\n", until Stop is set.
QByteArray Utf8Of(const TPieceTable &text, std::int64_t from, std::int64_t to,
                  const std::atomic<bool> &stop)
{
    QByteArray utf8;
    utf8.reserve(qsizetype(std::min<std::int64_t>(to - from, std::int64_t(1) << 30)));
    AppendPlainTextUtf8(text, from, to, utf8, &stop);
    return utf8;
}

} // namespace

// A big copy being decoded on its thread, which it outlives. The last copy to let go of it
// stops it at the next few megabytes, so that a selection replaced by the next one costs
// nothing more.
struct TTextMime::TDecoding
{
    std::shared_future<QByteArray> Result;
    std::atomic<bool> Stop = false;
    // Set when it ran out of memory: a copy made after that decodes anew.
    std::atomic<bool> Failed = false;

    ~TDecoding()
    {
        Stop = true;
        if (Result.valid())
            Result.wait();
    }
};

TTextMime::TTextMime(TPieceTable Text, std::int64_t From, std::int64_t To)
    : source_(Text), from_(From), to_(To)
{
    Offered().insert(this);
    if (To - From <= SmallCopy) {
        small_ = PlainText(Text, From, To);
        return;
    }
    for (const TTextMime *other : Offered())
        if (other != this && other->decoding_ && !other->decoding_->Failed && other->source_ &&
            other->from_ == From && other->to_ == To && other->source_->IsCopyOf(Text)) {
            decoding_ = other->decoding_;
            return;
        }
    // Decoded meanwhile from a copy of the table, whose bytes nothing moves or changes while
    // typing goes on. The table goes as soon as the copy is decoded, so a text the box has let
    // go of is not kept by a copy of it.
    decoding_ = std::make_shared<TDecoding>();
    auto table = std::make_unique<const TPieceTable>(Text);
    auto decode = [table = std::move(table), From, To, job = decoding_.get()]() mutable {
        try {
            QByteArray utf8 = Utf8Of(*table, From, To, job->Stop);
            table.reset();
            return utf8;
        } catch (...) {
            job->Failed = true;
            throw;
        }
    };
    decoding_->Result = std::async(std::launch::async, std::move(decode)).share();
}

TTextMime::~TTextMime()
{
    Offered().erase(this);
}

void TTextMime::LetGoOfTexts()
{
    // A copy being decoded keeps the text until it is done, on its own thread.
    for (TTextMime *mime : Offered())
        mime->source_.reset();
}

const QByteArray &TTextMime::Finish() const
{
    if (decoding_) {
        big_ = decoding_->Result.get();
        decoding_.reset();
    }
    return big_;
}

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
bool DropsText(const QMimeData *Data)
{
    if (!OffersText(Data))
        return false;
    if (!Data->hasUrls())
        return true;
    QStringList names;
    for (const QUrl &url : Data->urls())
        names << url.toString() << url.toLocalFile() << url.toDisplayString();
    const QStringList lines = Data->text().split(u'\n', Qt::SkipEmptyParts);
    return std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
        return !line.trimmed().isEmpty() && !names.contains(line.trimmed());
    });
}

QStringList TTextMime::formats() const
{
    return {PlainTextType, Utf8TextType};
}

bool TTextMime::hasFormat(const QString &MimeType) const
{
    return MimeType == PlainTextType || MimeType == Utf8TextType;
}

QVariant TTextMime::retrieveData(const QString &MimeType, QMetaType Type) const
{
    // Asked for by another program in the middle of the toolkit's clipboard work: running out
    // of memory here gives that program nothing and the user the error report.
    return QueryGuarded(QVariant(), [&]() -> QVariant {
        if (!hasFormat(MimeType))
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
