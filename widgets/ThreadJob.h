// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

#include "ProgressDialog.h"

#include "core/Exceptions.h"
#include "core/LetGoAside.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>

// A piece of work handed to a thread: what it does there, and what the window's thread asks of
// it meanwhile.
template <class TResult> class TThreadWork
{
public:
    virtual ~TThreadWork() = default;
    // On the work's thread: the result, or an exception.
    virtual TResult Run() = 0;
    // On the window's thread: the work is to stop soon; what it returns after is dropped.
    virtual void Cancel() = 0;
    // For the progress window: the bytes of the whole work (0 when not known), and those done.
    virtual std::uint64_t Size() const = 0;
    virtual std::uint64_t Done() const = 0;
};

class TJobWait;

// What a job's thread and the window's share, the part that knows no result: the job's thread
// tells of its end to an object of the window's thread, while that waits for it.
class TJobEnd
{
public:
    TJobEnd() = default;
    TJobEnd(const TJobEnd &) = delete;
    TJobEnd &operator=(const TJobEnd &) = delete;

    // On the job's thread, with the job's result: Store keeps it for the window's thread while
    // that still waits, and false is returned when it no longer does.
    template <class TStore> bool Finish(TStore &&Store)
    {
        const std::lock_guard lock(mutex_);
        if (abandoned_)
            return false;
        Store();
        finished_ = true;
        ended_.notify_all();
        Tell();
        return true;
    }
    // On the window's thread, before its wait: waits up to Limit for the job's end, running no
    // events.
    bool WaitBriefly(std::chrono::steady_clock::duration Limit)
    {
        std::unique_lock lock(mutex_);
        return ended_.wait_for(lock, Limit, [this] { return finished_; });
    }
    // On the window's thread, once the wait is over: the job's thread keeps what it makes
    // from now on, and lets go of it itself. Take moves out what it stored meanwhile.
    template <class TTake> void Abandon(TTake &&Take)
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
        waiter_ = nullptr;
        Take();
    }

private:
    friend class TJobWait;
    void Tell();

    std::mutex mutex_;
    std::condition_variable ended_;
    bool abandoned_ = false;
    bool finished_ = false; // before the window's thread began to wait, too
    TJobWait *waiter_ = nullptr;
};

// How the window's thread waits for a job: first up to Quick running no events (so that a job
// that ends at once leaves no event between its start and its result), then with the windows
// answering, and with the progress window after Delay.
struct TJobTimes
{
    std::chrono::milliseconds Delay;
    std::chrono::milliseconds Quick{0};
    // The first wait ends once the job's size is past this: it will not end at once.
    std::uint64_t QuickUpTo = UINT64_MAX;
};

// Waits for a job as WaitWithProgress waits, blocking input meanwhile; true when it finished
// and was not cancelled.
bool WaitForJob(TJobEnd &End, const TProgressTexts &Texts, QWidget *Window, TJobTimes Times,
                const std::function<void()> &Cancel, const std::function<std::uint64_t()> &Size,
                const std::function<std::uint64_t()> &Done);

// Starts Run on a thread that nothing waits for; false when no thread can be had. Counted while
// it runs.
bool StartDetached(std::function<void()> Run);
// How many jobs' threads are running now: a test waits for none before it lets go of what they
// may call.
int RunningJobs();

// Runs Work on a thread of its own while this thread keeps every window painted and answering,
// but lets none take input, as under a modal window (after a first wait of Times.Quick that runs
// no events); after Times.Delay, a modal progress window over
// Window shows Texts and how far the work has got, and its Cancel abandons the work at once with
// EAbort. The work's thread is never waited for: abandoned, it ends on its own and lets go of
// what it made there. Returns what Run returned, or throws what it threw, on this thread. Where
// no thread can be had, the work runs here.
template <class TResult>
TResult RunOnThread(std::shared_ptr<TThreadWork<TResult>> Work, const TProgressTexts &Texts,
                    QWidget *Window, TJobTimes Times)
{
    struct TShared
    {
        TJobEnd End;
        std::optional<TResult> Result;
        std::exception_ptr Error;
    };
    auto shared = std::make_shared<TShared>();
    const bool started = StartDetached([shared, Work] {
        std::optional<TResult> result;
        std::exception_ptr error;
        try {
            result.emplace(Work->Run());
        } catch (...) {
            error = std::current_exception();
        }
        // Kept for the window's thread, or else let go of here.
        shared->End.Finish([&] {
            shared->Result = std::move(result);
            shared->Error = std::move(error);
        });
    });
    if (!started)
        return Work->Run();
    const bool finished = WaitForJob(
        shared->End, Texts, Window, Times, [&Work] { Work->Cancel(); },
        [&Work] { return Work->Size(); }, [&Work] { return Work->Done(); });
    std::optional<TResult> result;
    std::exception_ptr error;
    shared->End.Abandon([&] {
        result = std::move(shared->Result);
        error = std::move(shared->Error);
    });
    if (!finished) {
        // Not waited for any more (the program ends), it stops soon; cancelled as it finished,
        // what it made goes where nothing waits for it.
        Work->Cancel();
        if (result)
            LetGoAside(std::move(*result));
        throw EAbort();
    }
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}
