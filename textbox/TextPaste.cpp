// textbox/: the text box behind Memo1.
#include "TextPaste.h"

#include "TextLoader.h"
#include "core/Exceptions.h"
#include "core/PastedText.h"
#include "widgets/InputBlocker.h"
#include "widgets/ProgressDialog.h"

#include <QEventLoop>

#include <exception>
#include <optional>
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
    const TProgressTexts texts{QStringLiteral("Pasting"),      QStringLiteral("Pasting the text"),
                               QStringLiteral("Work"),         QStringLiteral("pasted"),
                               QStringLiteral("Bytes pasted"), true};
    const auto size = std::uint64_t(Offered.Size());
    const TWaitedWork work{[&job](QEventLoop &loop) { job.Wait(loop); },
                           [&job] { return job.Done(); }, [&job] { job.Cancel(); },
                           [size] { return size; },
                           [&job, size] { return std::uint64_t(job.Fraction() * double(size)); }};
    WaitWithProgress(work, texts, Window, blocker, LoadOptions().ProgressDelay);
    return job.Result();
}
