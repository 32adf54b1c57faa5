// textbox/: the text box behind Memo1.
#include "TextLoader.h"

#include "core/Exceptions.h"
#include "widgets/InputBlocker.h"
#include "widgets/ProgressDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// What the reading thread and this one share: the thread may outlive the wait for it, stuck in
// a read that a stalled file system does not answer, and it drops what it read once it ends.
struct TLoadState
{
    TReadProgress Progress;
    std::optional<TBoxText> Text;
    std::exception_ptr Error;
    std::mutex Mutex;
    std::condition_variable Ended;
    bool Over = false;
    QObject *Notifier = nullptr; // told of the end, while it is there
};

// The load on its thread, and what it leaves for this one.
class TLoadJob
{
public:
    TLoadJob(const std::string &fileName, std::size_t capacity)
        : state_(std::make_shared<TLoadState>())
    {
        state_->Progress.BeforeRead = LoadOptions().BeforeRead;
        state_->Notifier = &notifier_;
        std::thread([state = state_, fileName, capacity, this] {
            try {
                state->Text = ReadTextFile(fileName, capacity, &state->Progress);
            } catch (...) {
                state->Error = std::current_exception();
            }
            // Posted to this thread's object while it is there: dropped with it, should it go
            // before the event is taken.
            const std::lock_guard lock(state->Mutex);
            state->Over = true;
            state->Ended.notify_all();
            if (state->Notifier)
                QMetaObject::invokeMethod(
                    state->Notifier, [this] { Finished(); }, Qt::QueuedConnection);
        }).detach();
    }
    TLoadJob(const TLoadJob &) = delete;
    TLoadJob &operator=(const TLoadJob &) = delete;
    ~TLoadJob()
    {
        state_->Progress.Cancelled = !done_;
        const std::lock_guard lock(state_->Mutex);
        state_->Notifier = nullptr;
    }

    bool Done() const { return done_; }
    TReadProgress &Progress() { return state_->Progress; }

    // Waits for the load for up to Limit, running no events.
    void WaitBriefly(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(state_->Mutex);
        if (state_->Ended.wait_for(lock, limit, [this] { return state_->Over; }))
            done_ = true;
    }

    // Runs the events until the load is done or cancelled, or Loop is quit otherwise.
    void Wait(QEventLoop &loop)
    {
        if (done_ || Progress().Cancelled)
            return;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }

    // Stops the wait at once; the reader stops before its next read, or when its read returns.
    void Cancel()
    {
        Progress().Cancelled = true;
        if (loop_)
            loop_->quit();
    }

    // The text, or what the load threw; EAbort once cancelled, however the load ended.
    TBoxText Result()
    {
        if (Progress().Cancelled || !done_)
            throw EAbort();
        if (state_->Error)
            std::rethrow_exception(state_->Error);
        return std::move(*state_->Text);
    }

private:
    void Finished()
    {
        done_ = true;
        if (loop_)
            loop_->quit();
    }

    std::shared_ptr<TLoadState> state_;
    QObject notifier_;
    QEventLoop *loop_ = nullptr;
    bool done_ = false;
};

} // namespace

TLoadOptions &LoadOptions()
{
    static TLoadOptions options;
    return options;
}

TBoxText LoadTextFile(const std::string &FileName, std::size_t Capacity, QWidget *Window)
{
    TInputBlocker blocker;
    TLoadJob job(FileName, Capacity);
    job.WaitBriefly(LoadOptions().QuickLoad);
    const TWaitedWork work{[&job](QEventLoop &loop) { job.Wait(loop); },
                           [&job] { return job.Done(); }, [&job] { job.Cancel(); },
                           [&job] { return std::uint64_t(job.Progress().FileSize); },
                           [&job] { return std::uint64_t(job.Progress().BytesRead); }};
    WaitWithProgress(work, LoadingTexts(FileName), Window, blocker, LoadOptions().ProgressDelay);
    // Cancelled, or a loop quit before the load was done (the program is ending): the reader is
    // not waited for.
    return job.Result();
}
