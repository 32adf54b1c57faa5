// widgets/: the widget basics the text box, the open dialog and the component layer share.
#pragma once

#include <QDialog>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;

// What a progress window says: its title, the work it stands for, and what it counts.
struct TProgressTexts
{
    QString Title;
    QString Task;     // e.g. "Loading notes.txt"
    QString TaskName; // the accessible name of the task's line
    QString Counted;  // what the bytes counted are: "N of M bytes read"
    QString CountedName;
    bool Cancellable = true;
};

// The texts of a load's window. FileName is the path as given, bytes.
TProgressTexts LoadingTexts(const std::string &FileName);

using TSteadyTime = std::chrono::steady_clock::time_point;
using TClock = std::function<TSteadyTime()>;

// How long the rest of a piece of work will take at the rate it has gone at since the first
// sample. Unknown while that is too short to tell, when the size of the whole is not known, and
// while the work stands still.
class TTimeLeft
{
public:
    // Size: the bytes of the whole work, 0 when it is not known.
    explicit TTimeLeft(std::uint64_t Size) : size_(Size) {}

    void Sample(TSteadyTime Now, std::uint64_t Done);
    std::optional<std::chrono::seconds> Left() const;

    // Work that has gone on this long has a rate worth telling.
    static constexpr std::chrono::seconds EstimateAfter{1};
    // No byte for this long: the rate so far says nothing of the rest.
    static constexpr std::chrono::seconds StandingStill{3};

private:
    std::uint64_t size_;
    bool sampled_ = false;
    TSteadyTime first_{};
    std::uint64_t firstDone_ = 0;
    TSteadyTime last_{};
    TSteadyTime lastAdvance_{};
    std::uint64_t done_ = 0;
};

// The English text of a time left, rounded so that it changes seldom: "About 45 seconds left",
// "About 1 minute left", "About 3 hours left".
QString TimeLeftText(std::chrono::seconds Left);

// The window a long piece of work shows, modal: what is done, the bytes done so far, the time left
// once it can be told, and Cancel where the work can be cancelled. Cancel, Esc and the window's
// close button only ask for the work to stop (OnCancel); the window goes when the work has ended,
// whichever way, and not before.
class TProgressDialog : public QDialog
{
    Q_OBJECT

public:
    // Size: the bytes of the whole work, 0 when it is not known. Clock tells the time of each
    // count of bytes done.
    TProgressDialog(const TProgressTexts &Texts, std::uint64_t Size, QWidget *Parent,
                    TClock Clock = std::chrono::steady_clock::now);

    std::function<void()> OnCancel;

    void SetBytesDone(std::uint64_t Bytes);
    bool CancelAsked() const { return cancelAsked_; }

    // The English text of the bytes done so far: "1,234 of 5,678 bytes read".
    static QString BytesText(std::uint64_t Bytes, std::uint64_t Size, const QString &Counted);

    // A time left shown stands at least this long, so that it does not flicker.
    static constexpr std::chrono::seconds TimeLeftShownFor{1};

protected:
    void reject() override;
    void closeEvent(QCloseEvent *Event) override;

private:
    void AskToCancel();
    void ShowBytes(std::uint64_t Bytes);
    void ShowTimeLeft(TSteadyTime Now);

    std::uint64_t size_;
    QString counted_;
    bool cancellable_;
    TClock clock_;
    TTimeLeft timeLeft_;
    TSteadyTime timeLeftShown_{};
    QLabel *bytesDone_;
    QLabel *timeLeftLabel_;
    QProgressBar *bar_;
    QPushButton *cancel_;
    bool cancelAsked_ = false;
};

class QEventLoop;
class TInputBlocker;

// A piece of work on a thread of its own, as a wait for it sees it.
struct TWaitedWork
{
    std::function<void(QEventLoop &Loop)> Wait; // until the work is done or Loop quits
    std::function<bool()> Done;
    std::function<void()> Cancel;
    std::function<std::uint64_t()> Size; // of the whole, 0 when not known
    std::function<std::uint64_t()> BytesDone;
};

// Waits for Work, the windows painted and answering but taking no input but the progress
// window's (Blocker); once Delay has passed, shows the progress window over Window until the work
// has ended, counting its bytes every tenth of a second. Work on a thread waits so through
// RunOnThread (ThreadJob.h).
void WaitWithProgress(const TWaitedWork &Work, const TProgressTexts &Texts, QWidget *Window,
                      TInputBlocker &Blocker, std::chrono::milliseconds Delay);

// Work done on this thread a few milliseconds at a time, the windows' events served between, and
// waited for as WaitWithProgress waits: Slice does the next part and returns the bytes left, of
// Size at first. False when it was cancelled.
bool WaitForSlices(const std::function<std::uint64_t()> &Slice, std::uint64_t Size,
                   const TProgressTexts &Texts, QWidget *Window, TInputBlocker &Blocker,
                   std::chrono::milliseconds Delay);
