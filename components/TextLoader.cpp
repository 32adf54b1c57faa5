#include "TextLoader.h"

#include "DialogPlacement.h"
#include "ProgressDialog.h"
#include "core/Exceptions.h"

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

bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// Keeps input from every window but the progress window while a load runs, so that the load is
// modal from its first moment, before its window shows, as that window then is. A request to
// close a window is refused, as a modal window refuses it for the windows under it.
class TInputBlocker : public QObject
{
public:
    TInputBlocker() { qApp->installEventFilter(this); }
    TInputBlocker(const TInputBlocker &) = delete;
    TInputBlocker &operator=(const TInputBlocker &) = delete;
    ~TInputBlocker() override { qApp->removeEventFilter(this); }

    void Allow(QWidget *Window) { allowed_ = Window; }

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (!IsInput(Event->type()) || IsAllowed(Watched))
            return false;
        Event->ignore();
        return true;
    }

private:
    bool IsAllowed(QObject *watched) const
    {
        if (!allowed_)
            return false;
        if (auto *widget = qobject_cast<QWidget *>(watched))
            return widget == allowed_ || allowed_->isAncestorOf(widget);
        return watched == allowed_->windowHandle();
    }

    QPointer<QWidget> allowed_;
};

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
        TProgressDialog dialog(FileName, job.Progress().FileSize, Window);
        dialog.OnCancel = [&job] { job.Progress().Cancelled = true; };
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &dialog,
                         [&] { dialog.SetBytesRead(job.Progress().BytesRead); });
        dialog.SetBytesRead(job.Progress().BytesRead);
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
