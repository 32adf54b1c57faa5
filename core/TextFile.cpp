// core/: the text and its bytes, with no widget.
#include "TextFile.h"

#include "Exceptions.h"
#include "LineBreaks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TFileDescriptor
{
public:
    explicit TFileDescriptor(int Fd) : fd_(Fd) {}
    TFileDescriptor(const TFileDescriptor &) = delete;
    TFileDescriptor &operator=(const TFileDescriptor &) = delete;
    ~TFileDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

} // namespace

// When a writer opens a leased file, the kernel tells the holder with SIGIO, whose default
// action ends the process. The writer's open waits until the lease is let go, which happens as
// soon as the read is done, so the signal needs no work: an empty handler. Not SIG_IGN, which a
// program started from this one would inherit, ignoring SIGIO where it may need it; a handler
// goes back to the default across exec. SA_RESTART keeps the read going instead of failing.
void InstallLeaseBreakHandler()
{
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGIO, &action, nullptr);
}

namespace {

// Whether a lease's break would be survived: taking one without the handler would risk the
// process.
bool LeaseBreaksHandled()
{
    struct sigaction current;
    return sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler != SIG_DFL &&
           current.sa_handler != SIG_IGN;
}

// A read lease keeps writers out while it is held, and cannot be taken while anyone has the
// file open for writing: Linux's nearest to opening a file with other readers allowed and
// writers refused.
class TReadLease
{
public:
    TReadLease(int Fd, const std::string &FileName) : fd_(Fd)
    {
        if (!LeaseBreaksHandled())
            return;
        if (fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
            held_ = true;
        } else if (errno == EAGAIN) {
            throw EFOpenError(FileName);
        }
        // Otherwise the lease is not ours to take: EACCES for a file of another user without
        // the right to lease it, EINVAL where the file system has no leases. Such a file still
        // loads; a writer is then not kept out while it is read.
    }
    TReadLease(const TReadLease &) = delete;
    TReadLease &operator=(const TReadLease &) = delete;
    ~TReadLease()
    {
        if (held_)
            fcntl(fd_, F_SETLEASE, F_UNLCK);
    }

private:
    int fd_;
    bool held_ = false;
};

} // namespace

namespace {

// Stops the read where the waiting thread asked it to.
void BeforeRead(TReadProgress *Progress, std::uint64_t BytesRead)
{
    if (!Progress)
        return;
    Progress->BytesRead = BytesRead;
    if (Progress->BeforeRead)
        Progress->BeforeRead(BytesRead);
    if (Progress->Cancelled)
        throw EAbort();
}

std::size_t ReadSome(int Fd, char *Into, std::size_t Most)
{
    for (;;) {
        const ssize_t got = read(Fd, Into, Most);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category());
    }
}

// Reads Fd to its end, or to the read limit of Capacity, keeping no more than a block: where
// the first NUL is, or SIZE_MAX when there is none before the limit.
std::size_t FindNul(int Fd, std::size_t Capacity, TReadProgress *Progress)
{
    const std::size_t most = ReadLimit(Capacity);
    const TReadBlock block = NewReadBlock(TBoxTextBuilder::BlockSize);
    std::size_t total = 0;
    while (total < most) {
        BeforeRead(Progress, total);
        const std::size_t got =
            ReadSome(Fd, block.get(), std::min(TBoxTextBuilder::BlockSize, most - total));
        if (got == 0)
            return total;
        if (const void *nul = std::memchr(block.get(), '\0', got))
            return total + std::size_t(static_cast<const char *>(nul) - block.get());
        total += got;
    }
    return SIZE_MAX;
}

// From this size on, a file is read ahead on a thread of its own.
constexpr std::size_t ReadAheadFrom = 8 << 20;

// Reads a file on a thread of its own into a ring of blocks, a few ahead of the thread that
// takes them, in order; stops at the file's end, at Most bytes in all, at an error, which the
// taker gets instead of the next block, or when the taker is done. While the text's encoding is
// open, each block read is checked as UTF-8 on a third thread before it is taken: reading and
// checking together cost more than the taker's copy, and apart each costs less.
class TReadAhead
{
public:
    struct TBlockRead
    {
        const char *Bytes = nullptr;
        std::size_t Size = 0; // 0 at the end
        const TUtf8Block *Utf8 = nullptr;
    };

    TReadAhead(int Fd, std::size_t Most, std::size_t Total, TReadProgress *Progress,
               const TBoxTextBuilder &Builder)
        : total_(Total)
    {
        for (TSlot &slot : slots_) {
            slot.Block = NewReadBlock(TBoxTextBuilder::BlockSize + TLineBreakStream::Slack);
            std::memset(slot.Block.get() + TBoxTextBuilder::BlockSize, 0, TLineBreakStream::Slack);
        }
        checker_ = std::thread([this, &Builder] { Check(Builder); });
        try {
            reader_ = std::thread([=, this] { Read(Fd, Most, Progress); });
        } catch (...) {
            Stop();
            throw;
        }
    }
    TReadAhead(const TReadAhead &) = delete;
    TReadAhead &operator=(const TReadAhead &) = delete;
    ~TReadAhead() { Stop(); }

    // The next block, once read and checked; throws what the reading threw.
    TBlockRead Next()
    {
        std::unique_lock lock(mutex_);
        TSlot &slot = slots_[taken_ % Slots];
        checked_.wait(lock, [&] { return slot.State == TState::Checked || checkEnded_; });
        if (slot.State == TState::Checked)
            return {slot.Block.get(), slot.Size, &slot.Utf8};
        if (error_)
            std::rethrow_exception(error_);
        return {};
    }

    // The block Next gave is free again.
    void Release()
    {
        {
            const std::lock_guard lock(mutex_);
            slots_[taken_++ % Slots].State = TState::Free;
        }
        freed_.notify_one();
    }

    // Bytes read, once the blocks have all been taken.
    std::size_t Total()
    {
        const std::lock_guard lock(mutex_);
        return total_;
    }

private:
    static constexpr std::size_t Slots = 6;

    // A slot goes round: free, read by the reader, checked by the checker, taken and freed.
    enum class TState
    {
        Free,
        Read,
        Checked
    };

    struct TSlot
    {
        TReadBlock Block;
        std::size_t Size = 0;
        TState State = TState::Free;
        TUtf8Block Utf8;
    };

    void Stop()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        freed_.notify_one();
        read_.notify_one();
        if (reader_.joinable())
            reader_.join();
        checker_.join();
    }

    void Read(int Fd, std::size_t Most, TReadProgress *Progress)
    {
        try {
            for (std::size_t next = 0;; ++next) {
                TSlot &slot = slots_[next % Slots];
                std::size_t total;
                {
                    std::unique_lock lock(mutex_);
                    freed_.wait(lock, [&] { return slot.State == TState::Free || stopped_; });
                    if (stopped_ || total_ == Most)
                        break;
                    total = total_;
                }
                BeforeRead(Progress, total);
                const std::size_t got = ReadSome(
                    Fd, slot.Block.get(), std::min(TBoxTextBuilder::BlockSize, Most - total));
                if (got == 0)
                    break;
                {
                    const std::lock_guard lock(mutex_);
                    slot.Size = got;
                    slot.State = TState::Read;
                    total_ += got;
                }
                read_.notify_one();
            }
        } catch (...) {
            const std::lock_guard lock(mutex_);
            error_ = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            readEnded_ = true;
        }
        read_.notify_one();
    }

    // While the builder's encoding is open, each block is checked as UTF-8 here, beside the
    // thread that takes the blocks before it, until one is not UTF-8: a text with such a block
    // is not UTF-8. Plain ASCII, which leaves nothing open, is not checked.
    void Check(const TBoxTextBuilder &Builder)
    {
        bool utf8 = true;
        for (std::size_t next = 0;; ++next) {
            TSlot &slot = slots_[next % Slots];
            {
                std::unique_lock lock(mutex_);
                read_.wait(lock,
                           [&] { return slot.State == TState::Read || readEnded_ || stopped_; });
                if (slot.State != TState::Read)
                    break;
            }
            slot.Utf8 = {};
            if (utf8 && Builder.ChecksUtf8()) {
                slot.Utf8 = CheckUtf8Block(slot.Block.get(), slot.Size);
                utf8 = slot.Utf8.Valid;
            }
            {
                const std::lock_guard lock(mutex_);
                slot.State = TState::Checked;
            }
            checked_.notify_one();
        }
        {
            const std::lock_guard lock(mutex_);
            checkEnded_ = true;
        }
        checked_.notify_one();
    }

    std::mutex mutex_;
    // One for each thread that waits: the reader for a free slot, the checker for a slot read,
    // the taker for a slot checked, so that none is woken for another's slot.
    std::condition_variable freed_;
    std::condition_variable read_;
    std::condition_variable checked_;
    std::array<TSlot, Slots> slots_;
    std::size_t taken_ = 0;
    std::size_t total_;
    bool readEnded_ = false;
    bool checkEnded_ = false;
    bool stopped_ = false;
    std::exception_ptr error_;
    std::thread reader_;
    std::thread checker_;
};

} // namespace

namespace {

// The text of one pass over the file, or none when a late byte that cannot be UTF-8 asks for
// the bytes again.
std::optional<TBoxText> ReadPass(int Fd, std::size_t Capacity, std::size_t SizeHint,
                                 TReadProgress *Progress, TBoxTextBytes Bytes)
{
    const std::size_t most = ReadLimit(Capacity);
    TBoxTextBuilder builder(Capacity, SizeHint, Bytes);
    std::size_t total = 0;
    // The first block here: a text that ends in it, as a sparse file's does, needs no more.
    BeforeRead(Progress, total);
    std::size_t got = ReadSome(Fd, builder.Block(), std::min(TBoxTextBuilder::BlockSize, most));
    total += got;
    if (got == 0 || !builder.Take(got))
        return builder.Finish();
    // The rest of a big file is read on a thread of its own, a few blocks ahead of the one
    // that normalises them.
    if (SizeHint >= ReadAheadFrom) {
        TReadAhead reader(Fd, most, total, Progress, builder);
        for (TReadAhead::TBlockRead block; (block = reader.Next()).Size > 0;) {
            if (!builder.Take(block.Bytes, block.Size, block.Utf8))
                return builder.Finish();
            reader.Release();
        }
        if (reader.Total() == most)
            throw EMemoCapacityError();
        return builder.Finish();
    }
    for (;;) {
        if (total == most)
            throw EMemoCapacityError();
        BeforeRead(Progress, total);
        got = ReadSome(Fd, builder.Block(), std::min(TBoxTextBuilder::BlockSize, most - total));
        if (got == 0 || !builder.Take(got))
            return builder.Finish();
        total += got;
    }
}

} // namespace

TBoxText ReadBoxText(int Fd, std::size_t Capacity, std::size_t SizeHint, TReadProgress *Progress)
{
    // A file that can be read again from here lets UTF-8 text be normalised as it is read.
    const off_t start = lseek(Fd, 0, SEEK_CUR);
    TBoxTextBytes bytes = start >= 0 ? TBoxTextBytes::Again : TBoxTextBytes::Once;
    for (;;) {
        if (std::optional<TBoxText> text = ReadPass(Fd, Capacity, SizeHint, Progress, bytes))
            return std::move(*text);
        if (lseek(Fd, start, SEEK_SET) != start)
            throw std::system_error(errno, std::generic_category());
        bytes = TBoxTextBytes::AgainAsCodePage950;
    }
}

TBoxText ReadTextFile(const std::string &FileName, std::size_t Capacity, TReadProgress *Progress)
{
    // Only a regular file is opened at all: opening a device can have effects of its own, and
    // a FIFO without a writer would block.
    struct stat info;
    if (stat(FileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        throw EFOpenError(FileName);
    // Non-blocking, so that a file swapped for a FIFO meanwhile, or one under another
    // program's lease, is refused instead of waited for.
    TFileDescriptor file(open(FileName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw EFOpenError(FileName);
    TReadLease lease(file.Get(), FileName);
    if (Progress)
        Progress->FileSize = std::uint64_t(info.st_size);
    try {
        std::size_t sizeHint = std::size_t(info.st_size);
        // A file longer than the box takes has a text that fits only if a NUL ends it early:
        // that is looked for first, without holding the bytes.
        if (sizeHint >= ReadLimit(Capacity)) {
            sizeHint = FindNul(file.Get(), Capacity, Progress);
            if (sizeHint == SIZE_MAX)
                throw EMemoCapacityError();
            if (lseek(file.Get(), 0, SEEK_SET) != 0)
                throw std::system_error(errno, std::generic_category());
        }
        return ReadBoxText(file.Get(), Capacity, sizeHint, Progress);
    } catch (const std::system_error &) {
        throw EFOpenError(FileName);
    }
}
