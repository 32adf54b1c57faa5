// widgets/: the widget basics the text box, the open dialog and the component layer share.
#include "ThreadJob.h"

#include "InputBlocker.h"

#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> &Running()
{
    static std::atomic<int> running = 0;
    return running;
}

} // namespace

// The window's thread's side of a wait for a job: told of its end through its events.
class TJobWait : public QObject
{
public:
    explicit TJobWait(TJobEnd &End) : end_(End)
    {
        const std::lock_guard lock(end_.mutex_);
        end_.waiter_ = this;
        finished_ = end_.finished_;
    }
    TJobWait(const TJobWait &) = delete;
    TJobWait &operator=(const TJobWait &) = delete;
    ~TJobWait() override
    {
        // An end told after this is not posted; one posted before goes with this object.
        const std::lock_guard lock(end_.mutex_);
        if (end_.waiter_ == this)
            end_.waiter_ = nullptr;
    }

    bool Finished() const { return finished_; }
    bool Cancelled() const { return cancelled_; }

    // Runs the events until the job has finished or is cancelled, or Loop is quit otherwise.
    void Wait(QEventLoop &Loop)
    {
        if (finished_ || cancelled_)
            return;
        loop_ = &Loop;
        Loop.exec();
        loop_ = nullptr;
    }

    void Cancel()
    {
        cancelled_ = true;
        if (loop_)
            loop_->quit();
    }

    void Finish()
    {
        finished_ = true;
        if (loop_)
            loop_->quit();
    }

private:
    TJobEnd &end_;
    QEventLoop *loop_ = nullptr;
    bool finished_ = false;
    bool cancelled_ = false;
};

void TJobEnd::Tell()
{
    if (waiter_)
        QMetaObject::invokeMethod(
            waiter_, [waiter = waiter_] { waiter->Finish(); }, Qt::QueuedConnection);
}

namespace {

// The first wait, with no events run, looking at the job's size each millisecond.
void WaitQuickly(TJobEnd &End, const TJobTimes &Times, const std::function<std::uint64_t()> &Size)
{
    using namespace std::chrono;
    const auto until = steady_clock::now() + Times.Quick;
    for (auto now = steady_clock::now(); now < until; now = steady_clock::now())
        if (Size() > Times.QuickUpTo ||
            End.WaitBriefly(std::min<steady_clock::duration>(until - now, 1ms)))
            return;
}

} // namespace

bool WaitForJob(TJobEnd &End, const TProgressTexts &Texts, QWidget *Window, TJobTimes Times,
                const std::function<void()> &Cancel, const std::function<std::uint64_t()> &Size,
                const std::function<std::uint64_t()> &Done)
{
    TInputBlocker blocker;
    WaitQuickly(End, Times, Size);
    TJobWait wait(End);
    const TWaitedWork work{[&wait](QEventLoop &Loop) { wait.Wait(Loop); },
                           [&wait] { return wait.Finished(); },
                           [&wait, &Cancel] {
                               Cancel();
                               wait.Cancel();
                           },
                           Size, Done};
    WaitWithProgress(work, Texts, Window, blocker, Times.Delay);
    return wait.Finished() && !wait.Cancelled();
}

bool StartDetached(std::function<void()> Run)
{
    ++Running();
    try {
        std::thread([run = std::move(Run)]() mutable {
            // What the work holds goes before the thread counts as ended.
            std::function<void()> body = std::move(run);
            body();
            body = nullptr;
            --Running();
        }).detach();
        return true;
    } catch (...) {
        // No thread, or no memory for one.
        --Running();
        return false;
    }
}

int RunningJobs()
{
    return Running();
}
