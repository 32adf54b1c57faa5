#include "TextLoader.h"

#include "core/Exceptions.h"
#include "widgets/DialogPlacement.h"
#include "widgets/InputBlocker.h"
#include "widgets/ProgressDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <exception>
#include <optional>
#include <thread>

namespace {

// How often the progress window shows the bytes read.
constexpr std::chrono::milliseconds ProgressTick{100};

// The load on its thread, and what it leaves for this one.
class TLoadJob
{
public:
    TLoadJob(const std::string &fileName, std::size_t capacity)
    {
        progress_.BeforeRead = LoadOptions().BeforeRead;
        thread_ = std::thread([this, fileName, capacity] {
            try {
                text_ = ReadTextFile(fileName, capacity, &progress_);
            } catch (...) {
                error_ = std::current_exception();
            }
            // Posted to this thread's object: dropped with it, should it be gone by then.
            QMetaObject::invokeMethod(
                &notifier_, [this] { Finished(); }, Qt::QueuedConnection);
        });
    }
    TLoadJob(const TLoadJob &) = delete;
    TLoadJob &operator=(const TLoadJob &) = delete;
    ~TLoadJob()
    {
        if (thread_.joinable()) {
            progress_.Cancelled = true;
            thread_.join();
        }
    }

    bool Done() const { return done_; }
    TReadProgress &Progress() { return progress_; }

    // Runs the events until the load is done, or Loop is quit otherwise.
    void Wait(QEventLoop &loop)
    {
        if (done_)
            return;
        loop_ = &loop;
        loop.exec();
        loop_ = nullptr;
    }

    // The text, or what the load threw; EAbort once cancelled, however the load ended.
    TBoxText Result()
    {
        thread_.join();
        if (progress_.Cancelled)
            throw EAbort();
        if (error_)
            std::rethrow_exception(error_);
        return std::move(*text_);
    }

private:
    void Finished()
    {
        done_ = true;
        if (loop_)
            loop_->quit();
    }

    TReadProgress progress_;
    std::optional<TBoxText> text_;
    std::exception_ptr error_;
    QObject notifier_;
    QEventLoop *loop_ = nullptr;
    bool done_ = false;
    std::thread thread_;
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
    {
        QEventLoop beforeWindow;
        QTimer::singleShot(LoadOptions().ProgressDelay, &beforeWindow, &QEventLoop::quit);
        job.Wait(beforeWindow);
    }
    if (!job.Done()) {
        TProgressDialog dialog(LoadingTexts(FileName), job.Progress().FileSize, Window);
        dialog.OnCancel = [&job] { job.Progress().Cancelled = true; };
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &dialog,
                         [&] { dialog.SetBytesDone(job.Progress().BytesRead); });
        dialog.SetBytesDone(job.Progress().BytesRead);
        ticker.start(ProgressTick);
        blocker.Allow(&dialog);
        PlaceDialog(&dialog, Window);
        dialog.show();
        QEventLoop withWindow;
        job.Wait(withWindow);
    }
    // A loop quit before the load was done: the program is ending.
    if (!job.Done())
        job.Progress().Cancelled = true;
    return job.Result();
}
