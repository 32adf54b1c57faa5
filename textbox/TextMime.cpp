// textbox/: the text box behind Memo1.
#include "TextMime.h"

#include "core/LetGoAside.h"
#include "core/TextDecoding.h"
#include "widgets/Guard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>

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

// How much of the text a piece of a big copy's UTF-8 is made from: a reader of the copy starts
// once the first piece is made, and the rest follow while it reads.
constexpr std::int64_t PieceBytes = 4 << 20;
// How far past that a piece looks for a line break to end at.
constexpr std::int64_t BreakSearchBytes = 1 << 20;
// Room for the UTF-8 of the biggest piece, three bytes for each two of code page 950's. More
// than the allocator maps anew for each request, so that freeing it once made changes nothing.
constexpr qsizetype MakingBytes = 40 << 20;
// The threads that make a big copy's pieces: as many as keep ahead of a reader over X.
constexpr std::size_t MakingThreads = 3;

// Where the piece made from the text at From ends: just after a line break, which no character
// of any encoding holds, or else at the first character the walker finds past the piece's size.
std::int64_t PieceEnd(const TPieceTable &text, std::int64_t from, std::int64_t to)
{
    const std::int64_t wanted = from + PieceBytes;
    if (wanted >= to)
        return to;
    if (const auto crlf = text.FirstBreak(wanted, std::min(to, wanted + BreakSearchBytes));
        crlf && *crlf + 2 <= to)
        return *crlf + 2;
    std::int64_t stopped = to;
    CountCharacters(text, from, wanted, &stopped);
    return std::clamp(stopped, wanted, to);
}

} // namespace

// A big copy's UTF-8, made on a thread of its own in pieces, each published as soon as it is
// made, so that a reader can start before the end. It outlives the copies and the readers that
// share it; the last to let go of it stops the making at the next few megabytes, so that a
// selection replaced by the next one costs nothing more.
class TTextMime::TDecoding final : public TSelectionSource
{
public:
    std::atomic<bool> Stop = false;
    // Set when it ran out of memory: a copy made after that decodes anew.
    std::atomic<bool> Failed = false;

    ~TDecoding() override
    {
        Stop = true;
        if (making_.valid())
            making_.wait();
        // The copy replaced by the next one, or by the end of the program, is let go of here,
        // often on the window's thread.
        if (std::size_t(size_) >= LetGoAsideFrom)
            LetGoAside(std::make_pair(std::move(pieces_), std::move(whole_)));
    }

    void Start(std::unique_ptr<const TPieceTable> Table, std::int64_t From, std::int64_t To)
    {
        auto make = [this, table = std::move(Table), From, To]() mutable {
            try {
                Make(*table, From, To);
                // The table goes as soon as the copy is made, so that a text the box has let
                // go of is not kept by a copy of it.
                table.reset();
                End(TState::Done, nullptr);
            } catch (...) {
                Failed = true;
                End(TState::Failed, std::current_exception());
            }
        };
        making_ = std::async(std::launch::async, std::move(make));
    }

    // The whole once made, as one array: the pieces are joined once and from then on held so.
    QByteArray Whole()
    {
        std::unique_lock lock(mutex_);
        made_.wait(lock, [this] { return state_ != TState::Making; });
        if (failure_)
            std::rethrow_exception(failure_);
        if (pieces_.empty())
            return QByteArray("");
        if (pieces_.size() == 1 && whole_)
            return *whole_;
        auto whole = std::make_shared<QByteArray>();
        whole->reserve(qsizetype(size_));
        for (const TPiece &piece : pieces_)
            whole->append(piece.Data.get(), qsizetype(piece.Size));
        std::vector<TPiece> parts = std::exchange(
            pieces_, {{std::shared_ptr<const char>(whole, whole->constData()), size_, 0}});
        if (std::size_t(size_) >= LetGoAsideFrom)
            LetGoAside(std::move(parts));
        starts_ = {0};
        whole_ = whole;
        return *whole;
    }

    // Another program may read it from now on: a failure is then reported when it happens, or
    // now if it has, since nothing in the program will ask for the copy.
    void Serve()
    {
        std::exception_ptr failure;
        {
            const std::lock_guard lock(mutex_);
            served_ = true;
            failure = Unreported();
        }
        Report(failure);
    }

    TState PieceAt(std::int64_t Offset, TPiece &Piece) const override
    {
        const std::lock_guard lock(mutex_);
        Piece = {};
        if (state_ == TState::Failed)
            return state_;
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), Offset);
        if (after != starts_.begin() && Offset < size_) {
            Piece = pieces_[std::size_t(after - starts_.begin()) - 1];
        }
        return state_;
    }

    std::int64_t Made() const override
    {
        const std::lock_guard lock(mutex_);
        return size_;
    }

    void Watch(std::function<void()> Wake) override
    {
        const std::lock_guard lock(mutex_);
        watchers_.push_back(std::move(Wake));
    }

private:
    // The pieces are cut one after another and made on a few threads at once, each taking the
    // next, and published in order. Each thread makes its pieces in one array used again and
    // again, then holds each in memory mapped for it alone: memory the allocator would keep,
    // once a piece of it were freed, is not taken.
    void Make(const TPieceTable &table, std::int64_t from, std::int64_t to)
    {
        std::mutex cutting;
        std::int64_t next = from;
        std::size_t cut = 0;
        std::size_t published = 0;
        std::map<std::size_t, TPiece> waiting; // made, not yet next to publish
        std::exception_ptr failure;
        const auto work = [&]() noexcept {
            try {
                QByteArray made;
                made.reserve(MakingBytes);
                for (;;) {
                    std::int64_t start = 0;
                    std::int64_t end = 0;
                    std::size_t index = 0;
                    {
                        const std::lock_guard lock(cutting);
                        if (next >= to || Stop || failure)
                            return;
                        start = next;
                        end = next = PieceEnd(table, start, to);
                        index = cut++;
                    }
                    made.resize(0);
                    AppendPlainTextUtf8(table, start, end, made, &Stop);
                    TPiece piece{made.isEmpty() ? nullptr : MappedCopy(made), made.size(), 0};
                    const std::lock_guard lock(cutting);
                    waiting.emplace(index, std::move(piece));
                    for (auto at = waiting.find(published); at != waiting.end();
                         at = waiting.find(published)) {
                        if (at->second.Size > 0)
                            Publish(std::move(at->second));
                        waiting.erase(at);
                        ++published;
                    }
                }
            } catch (...) {
                const std::lock_guard lock(cutting);
                if (!failure)
                    failure = std::current_exception();
            }
        };
        std::vector<std::thread> helpers;
        try {
            while (helpers.size() + 1 < MakingThreads)
                helpers.emplace_back(work);
        } catch (...) {
            // Fewer threads make it all the same.
        }
        work();
        for (std::thread &helper : helpers)
            helper.join();
        if (failure)
            std::rethrow_exception(failure);
    }

    static std::shared_ptr<const char> MappedCopy(const QByteArray &Bytes)
    {
        const auto size = std::size_t(Bytes.size());
        void *mapped =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        std::memcpy(mapped, Bytes.constData(), size);
        return {static_cast<const char *>(mapped),
                [size](const char *bytes) { munmap(const_cast<char *>(bytes), size); }};
    }

    void Publish(TPiece Piece)
    {
        std::vector<std::function<void()>> watchers;
        {
            const std::lock_guard lock(mutex_);
            starts_.reserve(starts_.size() + 1);
            pieces_.reserve(pieces_.size() + 1);
            Piece.Start = size_;
            starts_.push_back(size_);
            pieces_.push_back(std::move(Piece));
            size_ += pieces_.back().Size;
            watchers = watchers_;
        }
        for (const auto &wake : watchers)
            wake();
    }

    // The failure to report, once.
    std::exception_ptr Unreported()
    {
        if (!served_ || !failure_ || reported_)
            return nullptr;
        reported_ = true;
        return failure_;
    }

    static void Report(const std::exception_ptr &Failure) noexcept
    {
        if (!Failure)
            return;
        try {
            std::rethrow_exception(Failure);
        } catch (...) {
            ReportExceptionLater();
        }
    }

    void End(TState State, std::exception_ptr Failure) noexcept
    {
        std::vector<std::function<void()>> watchers;
        std::exception_ptr report;
        {
            const std::lock_guard lock(mutex_);
            state_ = State;
            failure_ = std::move(Failure);
            report = Unreported();
            if (State == TState::Failed) {
                pieces_.clear();
                starts_.clear();
                size_ = 0;
            }
            // A copy of the list needs memory that may have run out; the watchers are told
            // under the lock then, which they allow.
            try {
                watchers = watchers_;
            } catch (...) {
                for (const auto &wake : watchers_)
                    wake();
            }
        }
        made_.notify_all();
        for (const auto &wake : watchers)
            wake();
        Report(report);
    }

    mutable std::mutex mutex_;
    std::condition_variable made_;
    std::vector<TPiece> pieces_;
    std::shared_ptr<QByteArray> whole_; // the pieces joined, once asked for
    std::vector<std::int64_t> starts_;
    std::int64_t size_ = 0;
    TState state_ = TState::Making;
    std::exception_ptr failure_;
    bool served_ = false;
    bool reported_ = false;
    std::vector<std::function<void()>> watchers_;
    std::future<void> making_;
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
    // Made meanwhile from a copy of the table, whose bytes nothing moves or changes while
    // typing goes on.
    decoding_ = std::make_shared<TDecoding>();
    decoding_->Start(std::make_unique<const TPieceTable>(Text), From, To);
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
        big_ = decoding_->Whole();
        decoding_.reset();
    }
    return big_;
}

std::shared_ptr<TSelectionSource> TTextMime::Served() const
{
    if (!decoding_)
        return nullptr;
    decoding_->Serve();
    return decoding_;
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

namespace {

TX11SelectionOwner::TSelection SelectionOf(QClipboard::Mode Mode)
{
    return Mode == QClipboard::Selection ? TX11SelectionOwner::TSelection::Primary
                                         : TX11SelectionOwner::TSelection::Clipboard;
}

// The X selections' owner of the program's own and the copies it serves, one for each
// selection, kept on the window's thread. Made at the first big copy, on the display the
// toolkit started on; ended, its thread with it, as the application ends.
struct TServedCopies
{
    std::unique_ptr<TX11SelectionOwner> Owner;
    std::unique_ptr<TTextMime> Copies[2];
};

TServedCopies *&Served()
{
    static TServedCopies *served = nullptr;
    return served;
}

TX11SelectionOwner *SelectionOwner()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    TServedCopies *&served = Served();
    if (!served) {
        static const QByteArray display = qgetenv("DISPLAY");
        served = new TServedCopies;
        served->Owner = std::make_unique<TX11SelectionOwner>(display);
        qAddPostRoutine([] {
            delete Served();
            Served() = nullptr;
        });
    }
    return served->Owner->Connected() ? served->Owner.get() : nullptr;
}

// The copy served now for the selection, once it is known that another program took it or
// the owner let go of it no more.
std::unique_ptr<TTextMime> &ServedCopy(QClipboard::Mode Mode)
{
    std::unique_ptr<TTextMime> &copy = Served()->Copies[Mode == QClipboard::Selection ? 1 : 0];
    if (copy && !Served()->Owner->Owns(SelectionOf(Mode)))
        copy.reset();
    return copy;
}

} // namespace

void PutCopy(TTextMime *Copy, QClipboard::Mode Mode)
{
    std::unique_ptr<TTextMime> copy(Copy);
    QClipboard *clipboard = QGuiApplication::clipboard();
    TX11SelectionOwner *owner = SelectionOwner();
    if (std::shared_ptr<TSelectionSource> source = owner ? copy->Served() : nullptr) {
        // The toolkit lets go first, so that it neither thinks it still holds the selection
        // nor lets go of ours later.
        if ((Mode == QClipboard::Clipboard && clipboard->ownsClipboard()) ||
            (Mode == QClipboard::Selection && clipboard->ownsSelection()))
            clipboard->clear(Mode);
        ServedCopy(Mode).reset();
        if (owner->Offer(SelectionOf(Mode), std::move(source))) {
            ServedCopy(Mode) = std::move(copy);
            return;
        }
    }
    if (owner) {
        ServedCopy(Mode).reset();
        owner->Drop(SelectionOf(Mode));
    }
    clipboard->setMimeData(copy.release(), Mode);
}

const TTextMime *OwnCopy(QClipboard::Mode Mode)
{
    if (SelectionOwner())
        if (const std::unique_ptr<TTextMime> &copy = ServedCopy(Mode))
            return copy.get();
    return dynamic_cast<const TTextMime *>(QGuiApplication::clipboard()->mimeData(Mode));
}
