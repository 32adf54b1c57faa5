// filedialog/: the open dialog of our own.
#include "FolderLister.h"

#include "core/FileNames.h"
#include "widgets/Guard.h"

#include <QObject>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto FirstPartAfter = std::chrono::milliseconds(20);
constexpr std::size_t FirstPartSize = 64;
constexpr auto NextPartAfter = std::chrono::milliseconds(40);

// Threads that wait for work and never end, so that what a thread keeps for itself (the code
// page converter) is made once. A thread is added whenever no waiting one is free, so work stuck
// in a system call never holds up the next.
class TWorkers
{
public:
    static TWorkers &Get()
    {
        static auto *workers = new TWorkers; // never destroyed: its threads outlive main
        return *workers;
    }

    void Run(std::function<void()> Work)
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(Work));
        if (waiting_ >= queue_.size()) {
            ready_.notify_one();
            return;
        }
        try {
            std::thread([this] { Serve(); }).detach();
        } catch (...) {
            // No thread for it: the work goes, or it would run later for a job nobody holds.
            queue_.pop_back();
            throw;
        }
    }

private:
    void Serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++waiting_;
            ready_.wait(lock, [this] { return !queue_.empty(); });
            --waiting_;
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            try {
                work();
            } catch (...) {
                // Nothing to report to: the receiver sees the job end without its last report.
            }
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t waiting_ = 0;
};

// A folder open for reading its entries, closed with this.
class TFolder
{
public:
    explicit TFolder(const std::string &Path)
    {
        // O_DIRECTORY refuses anything else before it is opened, so a FIFO never blocks here.
        const int fd =
            open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        dir_ = fdopendir(fd);
        if (!dir_) {
            error_ = errno;
            close(fd);
        }
    }
    TFolder(const TFolder &) = delete;
    TFolder &operator=(const TFolder &) = delete;
    ~TFolder()
    {
        if (dir_)
            closedir(dir_);
    }

    int Error() const { return error_; }
    // The next entry's name, "." and ".." left out; nullptr at the end.
    const dirent *Next()
    {
        while (const dirent *entry = readdir(dir_)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                return entry;
        }
        return nullptr;
    }
    int Fd() const { return dirfd(dir_); }

private:
    DIR *dir_ = nullptr;
    int error_ = 0;
};

TFolderEntry EntryOf(int FolderFd, const dirent &Found)
{
    TFolderEntry entry;
    entry.Name = Found.d_name;
    entry.Shown = DisplayName(entry.Name);
    entry.SortKey = entry.Shown.toCaseFolded();
    struct stat info;
    // stat follows a link to what it names; neither opens the entry, so a FIFO does not block.
    if (fstatat(FolderFd, Found.d_name, &info, 0) == 0) {
        entry.HasStat = true;
        entry.IsFolder = S_ISDIR(info.st_mode);
        entry.Size = info.st_size;
        entry.Modified = info.st_mtim.tv_sec;
    } else if (fstatat(FolderFd, Found.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.Modified = info.st_mtim.tv_sec;
    }
    return entry;
}

bool Missing(int Error)
{
    return Error == ENOENT || Error == ENOTDIR;
}

// The entry of Folder whose shown name is Typed, the first in byte order; empty for none.
std::string EntryShownAs(const std::string &Folder, const QString &Typed)
{
    TFolder listed(Folder);
    if (listed.Error())
        return {};
    std::string found;
    while (const dirent *entry = listed.Next()) {
        const std::string_view name = entry->d_name;
        if ((found.empty() || name < found) && DisplayName(name) == Typed)
            found = name;
    }
    return found;
}

} // namespace

std::shared_ptr<TBackgroundJob> TBackgroundJob::Start(QObject *Receiver,
                                                      std::function<void(TBackgroundJob &)> Work)
{
    std::shared_ptr<TBackgroundJob> job(new TBackgroundJob(Receiver));
    TWorkers::Get().Run([job, work = std::move(Work)] { work(*job); });
    return job;
}

void TBackgroundJob::Cancel()
{
    cancelled_ = true;
    const std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

void TBackgroundJob::Report(std::function<void()> Report)
{
    const std::lock_guard lock(mutex_);
    if (!receiver_)
        return;
    // Queued: the report runs on the receiver's thread, and not at all once the receiver is
    // gone, which cancels first.
    QMetaObject::invokeMethod(
        receiver_,
        [job = shared_from_this(), report = std::move(Report)] {
            if (!job->Cancelled())
                CallGuarded(report);
        },
        Qt::QueuedConnection);
}

void TJobSlot::Start(QObject *Receiver, std::function<void(TBackgroundJob &)> Work)
{
    Cancel();
    job_ = TBackgroundJob::Start(Receiver, std::move(Work));
}

void TJobSlot::Cancel()
{
    if (job_)
        job_->Cancel();
    job_.reset();
}

void ListFolder(TBackgroundJob &Job, const std::string &Folder, bool FallBack,
                const std::function<void(TListingPart)> &OnPart)
{
    std::string folder = Folder;
    auto listed = std::make_unique<TFolder>(folder);
    while (FallBack && Missing(listed->Error()) && folder != "/") {
        folder = ParentPath(folder);
        listed = std::make_unique<TFolder>(folder);
    }
    auto report = [&](TListingPart Part) {
        Job.Report([OnPart, part = std::move(Part)]() mutable { OnPart(std::move(part)); });
    };
    if (listed->Error()) {
        report({folder, {}, true, listed->Error()});
        return;
    }
    TListingPart part{folder, {}, false, 0};
    auto last = Clock::now();
    bool first = true;
    while (const dirent *found = listed->Next()) {
        if (Job.Cancelled())
            return;
        part.Entries.push_back(EntryOf(listed->Fd(), *found));
        const auto now = Clock::now();
        const bool due = first
                             ? part.Entries.size() >= FirstPartSize || now - last >= FirstPartAfter
                             : now - last >= NextPartAfter;
        if (due) {
            report(std::exchange(part, TListingPart{folder, {}, false, 0}));
            last = now;
            first = false;
        }
    }
    part.Done = true;
    report(std::move(part));
}

TResolvedPath ResolveTypedPath(const std::string &Folder, const QString &Typed,
                               const std::string &Home)
{
    std::string path = "/";
    bool exists = true;
    for (const TPathPart &part : TypedPathParts(Folder, Typed, Home)) {
        std::string next = JoinPath(path, part.Bytes);
        struct stat info;
        if (part.WasTyped && exists && lstat(next.c_str(), &info) != 0) {
            const std::string shownAs = EntryShownAs(path, part.Typed);
            exists = !shownAs.empty();
            if (exists)
                next = JoinPath(path, shownAs);
        }
        path = std::move(next);
    }
    return {path, IsFolderPath(path)};
}

bool IsFolderPath(const std::string &Path)
{
    struct stat info;
    return stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
