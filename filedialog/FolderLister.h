// filedialog/: the open dialog of our own.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QObject;

// Work that may block for long (a folder on a stalled file system, a huge folder) runs on a
// worker thread and reports to an object on the GUI thread. Cancelling never waits for the
// work: a thread stuck in a system call ends by itself once the call returns, and reports
// nothing more.
class TBackgroundJob : public std::enable_shared_from_this<TBackgroundJob>
{
public:
    // Starts Work on a free worker thread; its reports run on Receiver's thread, through the
    // layer's guard, until the job is cancelled.
    static std::shared_ptr<TBackgroundJob> Start(QObject *Receiver,
                                                 std::function<void(TBackgroundJob &)> Work);

    // From the receiver's thread: nothing reported after this runs, even if already posted.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // From the work's thread.
    void Report(std::function<void()> Report);

private:
    explicit TBackgroundJob(QObject *Receiver) : receiver_(Receiver) {}

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    QObject *receiver_;
};

// Owns at most one job at a time: starting another, or destroying the slot, cancels the one
// before.
class TJobSlot
{
public:
    TJobSlot() = default;
    TJobSlot(const TJobSlot &) = delete;
    TJobSlot &operator=(const TJobSlot &) = delete;
    ~TJobSlot() { Cancel(); }

    void Start(QObject *Receiver, std::function<void(TBackgroundJob &)> Work);
    void Cancel();

private:
    std::shared_ptr<TBackgroundJob> job_;
};

// One entry of a folder as readdir and stat give it; its content is never read.
struct TFolderEntry
{
    std::string Name;      // the file system's bytes
    QString Shown;         // DisplayName(Name)
    QString SortKey;       // Shown, case folded
    bool IsFolder = false; // a folder, or a link to one
    bool HasStat = false;  // false for a link that leads nowhere or an entry gone meanwhile
    std::int64_t Size = 0;
    std::int64_t Modified = 0; // seconds since the epoch
};

// Part of a folder's listing: what has been read since the last part.
struct TListingPart
{
    std::string Folder; // the folder listed
    std::vector<TFolderEntry> Entries;
    bool Done = false;
    int Error = 0; // errno of a folder that could not be listed, with Done
};

// From a job's work: lists Folder, or with FallBack the nearest folder above it that exists when
// Folder does not, and reports it part by part: the first part soon, the next ones every few
// tens of milliseconds, the last one with Done.
void ListFolder(TBackgroundJob &Job, const std::string &Folder, bool FallBack,
                const std::function<void(TListingPart)> &OnPart);

// What a typed path names.
struct TResolvedPath
{
    std::string Path;
    bool IsFolder = false;
};

// Blocking, for a job's work. Each typed part of the path names the entry with its UTF-8 bytes
// when there is one; else the entry whose shown name it is (the first in byte order, should
// several look alike); else it stays UTF-8, and so do the parts after it.
TResolvedPath ResolveTypedPath(const std::string &Folder, const QString &Typed,
                               const std::string &Home);

// Whether Path is a folder or a link to one; blocking.
bool IsFolderPath(const std::string &Path);
