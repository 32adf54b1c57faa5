// textbox/: the text box behind Memo1.
#include "TextPaste.h"

#include "TextLoader.h"
#include "core/Exceptions.h"
#include "core/PastedText.h"
#include "core/TextBuffer.h"
#include "widgets/InputBlocker.h"
#include "widgets/ProgressDialog.h"

#include <QEventLoop>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

TTypedBlock Make(const TOfferedText &offered, TPasteProgress *progress)
{
    return offered.Utf8.isEmpty() ? PastedBytes(offered.Characters, progress)
                                  : PastedBytes(offered.Utf8, progress);
}

// The paste's thread, and what it leaves for this one. The work only reads the offer and
// writes memory of its own, and it stops at the next megabyte once cancelled: it is always
// waited for before the job goes, so that nothing it touches goes before it.
class TPasteJob
{
public:
    explicit TPasteJob(const TOfferedText &offered)
        : worker_([this, offered] {
              try {
                  if (PasteOptions().BeforeMaking)
                      PasteOptions().BeforeMaking();
                  result_ = Make(offered, &progress_);
              } catch (...) {
                  error_ = std::current_exception();
              }
              if (PasteOptions().AfterMaking)
                  PasteOptions().AfterMaking();
              QMetaObject::invokeMethod(
                  &notifier_, [this] { Finished(); }, Qt::QueuedConnection);
          })
    {
    }
    TPasteJob(const TPasteJob &) = delete;
    TPasteJob &operator=(const TPasteJob &) = delete;
    ~TPasteJob()
    {
        progress_.Cancelled = true;
        worker_.join();
    }

    bool Done() const { return done_; }
    double Fraction() const { return progress_.Done; }

    // Runs the events until the paste is made or cancelled, or Loop is quit otherwise.
    void Wait(QEventLoop &loop)
    {
        if (done_ || progress_.Cancelled)
            return;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }

    void Cancel()
    {
        progress_.Cancelled = true;
        if (loop_)
            loop_->quit();
    }

    // The bytes, or what making them threw; EAbort once cancelled or not done.
    TTypedBlock Result()
    {
        if (progress_.Cancelled || !done_)
            throw EAbort();
        if (error_)
            std::rethrow_exception(error_);
        return std::move(*result_);
    }

private:
    void Finished()
    {
        done_ = true;
        if (loop_)
            loop_->quit();
    }

    TPasteProgress progress_;
    std::optional<TTypedBlock> result_;
    std::exception_ptr error_;
    QObject notifier_;
    QEventLoop *loop_ = nullptr;
    bool done_ = false;
    std::thread worker_; // last: it starts once the rest is there
};

// A read of an X selection, whose bytes are made on the reading thread once it has ended.
class TSelectionJob
{
public:
    explicit TSelectionJob(TX11Selection which)
        : reader_(
              which, [this](std::string_view piece) { Take(piece); },
              [this](TX11ReadEnd end) { Ended(end); })
    {
    }
    TSelectionJob(const TSelectionJob &) = delete;
    TSelectionJob &operator=(const TSelectionJob &) = delete;
    // The reader goes first, its thread waited for, stopped at the next megabyte.
    ~TSelectionJob() { progress_.Cancelled = true; }

    bool Done() const { return done_; }
    std::uint64_t Size() const { return std::max(reader_.Size(), reader_.BytesRead()); }
    std::uint64_t BytesRead() const { return reader_.BytesRead(); }

    // Runs the events until the paste is made or cancelled, or Loop is quit otherwise.
    void Wait(QEventLoop &loop)
    {
        if (done_ || progress_.Cancelled)
            return;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }

    void Cancel()
    {
        progress_.Cancelled = true;
        reader_.Cancel();
        if (loop_)
            loop_->quit();
    }

    // The bytes; nothing where the toolkit may read the offer instead; EAbort where there is
    // nothing to paste, once cancelled or not done.
    std::optional<TPastedBytes> Result()
    {
        if (progress_.Cancelled || !done_)
            throw EAbort();
        switch (reader_.End()) {
        case TX11ReadEnd::Read:
            if (error_)
                std::rethrow_exception(error_);
            if (!result_)
                throw EAbort();
            return std::move(result_);
        case TX11ReadEnd::NoText:
        case TX11ReadEnd::NoConnection:
            return std::nullopt;
        case TX11ReadEnd::OutOfMemory:
            throw std::bad_alloc();
        default:
            throw EAbort();
        }
    }

private:
    // On the reading thread, as each piece comes; in room for all the owner said there would
    // be, doubled as it is outgrown, which moves the bytes' pages but never copies them.
    void Take(std::string_view piece)
    {
        if (piece.empty())
            return;
        const std::size_t size = utf8_.Size() + piece.size();
        if (size > utf8_.Room()) {
            const std::size_t said = std::min<std::uint64_t>(reader_.Size(), 1u << 31);
            utf8_.Reserve(std::max({size, 2 * utf8_.Room(), said}));
        }
        std::memcpy(utf8_.Data() + utf8_.Size(), piece.data(), piece.size());
        utf8_.SetSize(size);
    }

    // On the reading thread, last.
    void Ended(TX11ReadEnd end)
    {
        if (end == TX11ReadEnd::Read && !utf8_.Empty()) {
            try {
                if (PasteOptions().BeforeMaking)
                    PasteOptions().BeforeMaking();
                const auto utf8 = QByteArray::fromRawData(utf8_.Data(), qsizetype(utf8_.Size()));
                result_ = TPastedBytes{PastedBytes(utf8, &progress_), utf8.size() > BigPaste};
            } catch (...) {
                error_ = std::current_exception();
            }
        }
        // Over before the window's thread takes the paste on.
        utf8_.ReleaseHere();
        if (PasteOptions().AfterMaking)
            PasteOptions().AfterMaking();
        QMetaObject::invokeMethod(
            &notifier_, [this] { Finished(); }, Qt::QueuedConnection);
    }

    void Finished()
    {
        done_ = true;
        if (loop_)
            loop_->quit();
    }

    TPasteProgress progress_;
    TTextBuffer utf8_; // as read
    std::optional<TPastedBytes> result_;
    std::exception_ptr error_;
    QObject notifier_;
    QEventLoop *loop_ = nullptr;
    bool done_ = false;
    TX11SelectionReader reader_; // last: it starts once the rest is there
};

const TProgressTexts &PastingTexts()
{
    static const TProgressTexts texts{
        QStringLiteral("Pasting"), QStringLiteral("Pasting the text"), QStringLiteral("Work"),
        QStringLiteral("pasted"),  QStringLiteral("Bytes pasted"),     true};
    return texts;
}

} // namespace

TPasteOptions &PasteOptions()
{
    static TPasteOptions options;
    return options;
}

TTypedBlock MakePastedBytes(const TOfferedText &Offered, QWidget *Window)
{
    if (Offered.Size() <= BigPaste)
        return Make(Offered, nullptr);
    TInputBlocker blocker;
    std::optional<TPasteJob> started;
    try {
        started.emplace(Offered);
    } catch (const std::system_error &) {
        // No thread to be had: made here, the window waiting.
        return Make(Offered, nullptr);
    }
    TPasteJob &job = *started;
    const auto size = std::uint64_t(Offered.Size());
    const TWaitedWork work{[&job](QEventLoop &loop) { job.Wait(loop); },
                           [&job] { return job.Done(); }, [&job] { job.Cancel(); },
                           [size] { return size; },
                           [&job, size] { return std::uint64_t(job.Fraction() * double(size)); }};
    WaitWithProgress(work, PastingTexts(), Window, blocker, LoadOptions().ProgressDelay);
    return job.Result();
}

std::optional<TPastedBytes> ReadPastedBytes(TX11Selection Which, QWidget *Window)
{
    TInputBlocker blocker;
    std::optional<TSelectionJob> started;
    try {
        started.emplace(Which);
    } catch (const std::system_error &) {
        return std::nullopt; // no thread to be had: the toolkit reads it
    }
    TSelectionJob &job = *started;
    const TWaitedWork work{[&job](QEventLoop &loop) { job.Wait(loop); },
                           [&job] { return job.Done(); }, [&job] { job.Cancel(); },
                           [&job] { return job.Size(); }, [&job] { return job.BytesRead(); }};
    WaitWithProgress(work, PastingTexts(), Window, blocker, LoadOptions().ProgressDelay);
    return job.Result();
}
