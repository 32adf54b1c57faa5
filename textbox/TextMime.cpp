// textbox/: the text box behind Memo1.
#include "TextMime.h"

#include "core/LetGoAside.h"
#include "core/TextDecoding.h"
#include "widgets/Guard.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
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
std::int64_t PieceEnd(const TPieceTable &Text, std::int64_t From, std::int64_t To)
{
    const std::int64_t wanted = From + PieceBytes;
    if (wanted >= To)
        return To;
    if (const auto crlf = Text.FirstBreak(wanted, std::min(To, wanted + BreakSearchBytes));
        crlf && *crlf + 2 <= To)
        return *crlf + 2;
    std::int64_t stopped = To;
    CountCharacters(Text, From, wanted, &stopped);
    return std::clamp(stopped, wanted, To);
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
    // Set when it ran out of memory or gave up: a copy made after that decodes anew.
    mutable std::atomic<bool> Failed = false;

    // Made from a copy of the table, whose bytes nothing moves or changes while typing goes on.
    TDecoding(const TPieceTable &Table, std::int64_t From, std::int64_t To)
        : table_(std::make_unique<const TPieceTable>(Table)), from_(From), to_(To)
    {
    }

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

    // Starts the making, once.
    void Start() const
    {
        std::unique_ptr<const TPieceTable> table;
        {
            const std::lock_guard lock(mutex_);
            if (!table_)
                return;
            table = std::move(table_);
        }
        auto make = [this, table = std::move(table)]() mutable {
            try {
                Make(*table, from_, to_);
                // The table goes as soon as the copy is made, so that a text the box has let
                // go of is not kept by a copy of it.
                table.reset();
                End(TState::Done, nullptr);
            } catch (...) {
                Failed = true;
                End(TState::Failed, std::current_exception());
            }
        };
        try {
            making_ = std::async(std::launch::async, std::move(make));
        } catch (...) {
            Failed = true;
            End(TState::Failed, std::current_exception());
        }
    }

    bool Started() const
    {
        const std::lock_guard lock(mutex_);
        return !table_;
    }

    // A copy never asked for lets go of its text when the box takes another: it ends with
    // nothing to offer, and nothing to report.
    void GiveUp()
    {
        {
            const std::lock_guard lock(mutex_);
            if (!table_)
                return;
            table_.reset();
        }
        Failed = true;
        End(TState::Failed, nullptr);
    }

    // The whole once made, as one array: the pieces are joined once and from then on held so.
    QByteArray Whole()
    {
        Start();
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

    // Asked for by a reader: made from now on.
    TState PieceAt(std::int64_t Offset, TPiece &Piece) const override
    {
        Start();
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

    bool HasFailed() const override
    {
        const std::lock_guard lock(mutex_);
        return state_ == TState::Failed;
    }

    std::int64_t Made() const override
    {
        Start();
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
    void Make(const TPieceTable &Table, std::int64_t From, std::int64_t To) const
    {
        std::mutex cutting;
        std::int64_t next = From;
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
                        if (next >= To || Stop || failure)
                            return;
                        start = next;
                        end = next = PieceEnd(Table, start, To);
                        index = cut++;
                    }
                    made.resize(0);
                    AppendPlainTextUtf8(Table, start, end, made, &Stop);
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
                [size](const char *Mapped) { munmap(const_cast<char *>(Mapped), size); }};
    }

    void Publish(TPiece Piece) const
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
    std::exception_ptr Unreported() const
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

    void End(TState State, std::exception_ptr Failure) const noexcept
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

    // What is made is the decoding's whole state, whoever asks for it first: a reader over
    // X asks through the source's const calls.
    mutable std::mutex mutex_;
    mutable std::unique_ptr<const TPieceTable> table_; // till the making starts
    const std::int64_t from_;
    const std::int64_t to_;
    mutable std::condition_variable made_;
    mutable std::vector<TPiece> pieces_;
    mutable std::shared_ptr<QByteArray> whole_; // the pieces joined, once asked for
    mutable std::vector<std::int64_t> starts_;
    mutable std::int64_t size_ = 0;
    mutable TState state_ = TState::Making;
    mutable std::exception_ptr failure_;
    bool served_ = false;
    mutable bool reported_ = false;
    std::vector<std::function<void()>> watchers_;
    mutable std::future<void> making_;
};

TTextMime::TTextMime(TPieceTable Text, std::int64_t From, std::int64_t To, TMaking Making)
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
            break;
        }
    if (!decoding_)
        decoding_ = std::make_shared<TDecoding>(Text, From, To);
    if (Making == TMaking::Now)
        decoding_->Start();
}

TTextMime::~TTextMime()
{
    Offered().erase(this);
    // The decoding's end waits for its threads to stop: the thread letting go of the copy (the
    // window's, often) does not.
    if (decoding_)
        LetGoAside(std::move(decoding_));
}

void TTextMime::LetGoOfTexts()
{
    // A copy being decoded keeps the text until it is done, on its own thread; one not asked
    // for gives up.
    for (TTextMime *mime : Offered()) {
        mime->source_.reset();
        if (mime->decoding_)
            mime->decoding_->GiveUp();
    }
}

const QByteArray &TTextMime::Finish() const
{
    if (decoding_) {
        big_ = decoding_->Whole();
        decoding_.reset();
    }
    return big_;
}

bool TTextMime::Making() const
{
    return !big_.isNull() || (decoding_ && decoding_->Started());
}

std::shared_ptr<TSelectionSource> TTextMime::Served() const
{
    if (!decoding_)
        return nullptr;
    decoding_->Serve();
    return decoding_;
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
