#include "TextFile.h"

#include "CodePage.h"
#include "Exceptions.h"
#include "LineBreaks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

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

// When a writer opens a leased file, the kernel tells the holder with SIGIO, whose default
// action ends the process. The writer's open waits until the lease is let go, which happens as
// soon as the read is done, so the signal itself needs no work.
void IgnoreLeaseBreaks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current;
        if (sigaction(SIGIO, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            return;
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGIO, &action, nullptr);
    });
}

// A read lease keeps writers out while it is held, and cannot be taken while anyone has the
// file open for writing: Linux's nearest to opening a file with other readers allowed and
// writers refused.
class TReadLease
{
public:
    TReadLease(int Fd, const std::string &FileName) : fd_(Fd)
    {
        IgnoreLeaseBreaks();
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

// How a text's bytes are read: its encoding, the scan for its line breaks, and the length of
// the byte-order mark before it, which is not part of the text. Throws EMemoCapacityError for a
// text too long whatever its encoding.
struct TTextReading
{
    TTextEncoding Encoding = TTextEncoding::CodePage950;
    TLineBreakScan Scan = TLineBreakScan::DoubleByte;
    std::size_t MarkLength = 0;
};

TTextReading ReadingOf(std::string_view text, std::size_t capacity)
{
    if (text.size() > capacity && text.size() - capacity > Utf8ByteOrderMark.size())
        throw EMemoCapacityError();
    TTextReading reading;
    if (IsUtf8Text(text)) {
        reading.Encoding = TTextEncoding::Utf8;
        reading.Scan = TLineBreakScan::SingleByte;
        if (text.starts_with(Utf8ByteOrderMark))
            reading.MarkLength = Utf8ByteOrderMark.size();
    }
    return reading;
}

// Where a UTF-8 check of a text read block by block stands: the blocks so far are UTF-8, but
// for the start of a sequence that the next block completes.
class TUtf8Check
{
public:
    // Whether the bytes so far can still be UTF-8.
    bool Take(std::string_view bytes)
    {
        if (size_ > 0) {
            const std::size_t take = std::min(needed_ - size_, bytes.size());
            std::memcpy(sequence_ + size_, bytes.data(), take);
            size_ += take;
            bytes.remove_prefix(take);
            if (size_ < needed_)
                return true;
            char32_t code;
            if (Utf8SequenceAt({sequence_, size_}, 0, code) != size_)
                return false;
            size_ = 0;
        }
        // A sequence that the block cuts off starts at one of its last three bytes.
        std::size_t whole = bytes.size();
        for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if (byte < 0x80)
                break;
            if (byte >= 0xC0) {
                const std::size_t length = SequenceLength(byte);
                if (length > back) {
                    whole = bytes.size() - back;
                    needed_ = length;
                }
                break;
            }
        }
        const std::string_view complete = bytes.substr(0, whole);
        if (!complete.empty() && !IsUtf8Text(complete) && !IsAscii(complete))
            return false;
        size_ = bytes.size() - whole;
        std::memcpy(sequence_, bytes.data() + whole, size_);
        return true;
    }

    // Whether the text ends without a sequence cut off.
    bool Complete() const { return size_ == 0; }

private:
    // Of the sequence a byte of 0xC0 and up starts; 1 for those that start none.
    static std::size_t SequenceLength(unsigned char lead)
    {
        if (lead >= 0xC2 && lead <= 0xDF)
            return 2;
        if (lead >= 0xE0 && lead <= 0xEF)
            return 3;
        if (lead >= 0xF0 && lead <= 0xF4)
            return 4;
        return 1;
    }

    static bool IsAscii(std::string_view bytes)
    {
        return std::all_of(bytes.begin(), bytes.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }

    char sequence_[4] = {};
    std::size_t size_ = 0;
    std::size_t needed_ = 0;
};

// Threads that get the text's pages ready ahead of the one writing it, up to where the text is
// expected to end: on some machines a page's first write costs more than the read, and several
// threads take those first writes faster than one. The writer waits for them rather than take
// the faults itself, which is slower still.
class TPrefaulter
{
public:
    static constexpr std::size_t Chunk = 2 << 20;

    TPrefaulter(TTextBuffer &text, std::size_t target, unsigned threads)
        : text_(text), target_(target)
    {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Run(); });
    }
    TPrefaulter(const TPrefaulter &) = delete;
    TPrefaulter &operator=(const TPrefaulter &) = delete;
    ~TPrefaulter()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        for (std::thread &thread : threads_)
            thread.join();
    }

    void Extend(std::size_t target)
    {
        {
            const std::lock_guard lock(mutex_);
            if (target < target_ + Chunk)
                return;
            target_ = target;
        }
        wake_.notify_all();
    }

    // Until the pages before To are ready, as far as the helpers are to get them ready.
    void WaitFor(std::size_t to)
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return readyTo_ >= std::min(to, target_) || stopped_; });
    }

private:
    void Run()
    {
        for (;;) {
            std::size_t from;
            std::size_t to;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopped_ || next_ < target_; });
                if (stopped_)
                    return;
                from = next_;
                to = std::min(target_, from + Chunk);
                next_ = to;
            }
            text_.Prefault(from, to);
            {
                const std::lock_guard lock(mutex_);
                done_.emplace(from, to);
                while (!done_.empty() && done_.begin()->first == readyTo_) {
                    readyTo_ = done_.begin()->second;
                    done_.erase(done_.begin());
                }
            }
            ready_.notify_all();
        }
    }

    TTextBuffer &text_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ready_;
    std::size_t next_ = 0;
    std::size_t target_;
    // Ready from the start up to here, and the chunks ready beyond.
    std::size_t readyTo_ = 0;
    std::map<std::size_t, std::size_t> done_;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

// Memory for a block read, aligned to a page: the kernel copies a file into memory that is not
// aligned to a cache line several times slower, and malloc leaves a big block 16 bytes off.
struct TBlockDelete
{
    void operator()(char *block) const { ::operator delete[](block, BlockAlignment); }
    static constexpr std::align_val_t BlockAlignment{4096};
};
using TBlock = std::unique_ptr<char[], TBlockDelete>;

TBlock NewBlock(std::size_t size)
{
    return TBlock(static_cast<char *>(::operator new[](size, TBlockDelete::BlockAlignment)));
}

// The number of bytes the text of a text's first Count bytes has at least, whatever its
// encoding: a byte-order mark may go.
constexpr std::size_t MarkSlack = Utf8ByteOrderMark.size();

bool IsLead(char c)
{
    return IsCodePage950LeadByte(static_cast<unsigned char>(c));
}

} // namespace

TBoxText BoxTextFromBytes(std::string_view Bytes, std::size_t Capacity)
{
    // Cutting before normalising gives the text that normalising first would: a normalised
    // break never crosses a NUL, and a CR or a lead byte just before the NUL ends the text the
    // same way either way.
    std::string_view text = Bytes.substr(0, Bytes.find('\0'));
    const TTextReading reading = ReadingOf(text, Capacity);
    text.remove_prefix(reading.MarkLength);
    if (NormalizedLength(text, reading.Scan) > Capacity)
        throw EMemoCapacityError();
    return {TTextBuffer(NormalizeLineBreaks(text, reading.Scan)), reading.Encoding};
}

struct TBoxTextBuilder::TState
{
    // Plain ASCII so far; bytes beyond ASCII since Kept, valid UTF-8 so far; code page 950.
    enum class TMode
    {
        Ascii,
        Unsure,
        CodePage950
    };

    TState(std::size_t capacity, std::size_t sizeHint)
        : capacity(capacity),
          // The text's longest: the capacity, or less than twice the file, and what one block
          // may add before the capacity is checked.
          mostRoom(SaturatingAdd(capacity, MarkSlack + 2 * BlockSize + TLineBreakStream::Slack)),
          block(NewBlock(BlockSize + TLineBreakStream::Slack)), sizeHint(sizeHint)
    {
        text.Reserve(std::min(mostRoom, 2 * std::min(sizeHint, mostRoom) + 64 * 1024));
        // The block's slack is read, never used: it is set once, so that nothing reads
        // bytes never written.
        std::memset(block.get() + BlockSize, 0, TLineBreakStream::Slack);
    }

    static std::size_t SaturatingAdd(std::size_t a, std::size_t b)
    {
        return a > SIZE_MAX - b ? SIZE_MAX : a + b;
    }

    void MakeRoom(std::size_t needed)
    {
        if (needed <= text.Room())
            return;
        // The buffer may move: the helpers let go of it first.
        prefaulter.reset();
        text.Reserve(std::min(mostRoom, std::max(needed, 2 * text.Room())));
    }

    void Take(const char *bytes, std::size_t count)
    {
        taken += count;
        if (mode == TMode::Unsure) {
            TakeUnsure(bytes, count);
        } else {
            MakeRoom(text.Size() + 2 * count + TLineBreakStream::Slack);
            if (prefaulter)
                prefaulter->WaitFor(text.Size() + 2 * count + TLineBreakStream::Slack);
            std::size_t stop;
            char *end = stream.Put(bytes, count, text.Data() + text.Size(), stop);
            text.SetSize(std::size_t(end - text.Data()));
            if (stop < count) {
                if (bytes[stop] == '\0') {
                    ended = true;
                } else {
                    mode = TMode::Unsure;
                    kept = text.Size();
                    TakeUnsure(bytes + stop, count - stop);
                }
            }
        }
        const std::size_t mark = mode == TMode::Unsure && kept == 0 ? MarkSlack : 0;
        if (text.Size() > mark && text.Size() - mark > capacity)
            throw EMemoCapacityError();
        Prefault();
    }

    // Once the first block has shown that a big text does not end at once, helpers get its
    // pages ready up to where it is expected to end, the growth of its line breaks so far
    // taken for the rest.
    void Prefault()
    {
        if (ended || sizeHint < 8 * TPrefaulter::Chunk)
            return;
        const auto expected = std::size_t(double(text.Size()) / double(taken) * double(sizeHint));
        if (prefaulter) {
            prefaulter->Extend(expected);
        } else if (!prefaulted) {
            prefaulted = true;
            if (const unsigned helpers = std::min(4u, std::thread::hardware_concurrency() / 2))
                prefaulter = std::make_unique<TPrefaulter>(text, expected, helpers);
        }
    }

    void TakeUnsure(const char *bytes, std::size_t count)
    {
        if (const void *nul = std::memchr(bytes, '\0', count)) {
            count = std::size_t(static_cast<const char *>(nul) - bytes);
            ended = true;
        }
        MakeRoom(text.Size() + count + TLineBreakStream::Slack);
        if (prefaulter)
            prefaulter->WaitFor(text.Size() + count);
        std::memcpy(text.Data() + text.Size(), bytes, count);
        text.SetSize(text.Size() + count);
        if (!utf8.Take({bytes, count}))
            NormalizeKeptAsCodePage950(ended);
    }

    // The bytes kept are code page 950 text: their breaks are normalised where they stand, and
    // the stream goes on from their end. A CR at their end may pair with the next byte, and a
    // lead byte there takes it.
    void NormalizeKeptAsCodePage950(bool atEnd)
    {
        bool pendingCr = false;
        bool pendingSecondByte = false;
        const char *kept_ = text.Data() + kept;
        const std::size_t n = text.Size() - kept;
        if (!atEnd && n > 0) {
            // The byte before the kept ones is ASCII, so a run of lead bytes starts there at
            // the earliest.
            std::size_t leadsBefore = 0;
            while (leadsBefore < n - 1 && IsLead(kept_[n - 2 - leadsBefore]))
                ++leadsBefore;
            const bool second = leadsBefore % 2 == 1;
            if (IsLead(kept_[n - 1]) && !second) {
                pendingSecondByte = true;
            } else if (kept_[n - 1] == '\r' && !second) {
                pendingCr = true;
                text.SetSize(text.Size() - 1);
            }
        }
        if (!NormalizeLineBreaksInPlace(text, kept, TLineBreakScan::DoubleByte, capacity))
            throw EMemoCapacityError();
        mode = TMode::CodePage950;
        stream = TLineBreakStream(TLineBreakScan::DoubleByte, pendingCr, pendingSecondByte);
    }

    TBoxText Finish()
    {
        prefaulter.reset();
        TTextEncoding encoding = TTextEncoding::CodePage950;
        if (mode == TMode::Unsure && !utf8.Complete())
            NormalizeKeptAsCodePage950(true);
        if (mode == TMode::Unsure) {
            encoding = TTextEncoding::Utf8;
            if (kept == 0 && text.View().starts_with(Utf8ByteOrderMark))
                text.DropFront(Utf8ByteOrderMark.size());
            if (!NormalizeLineBreaksInPlace(text, kept, TLineBreakScan::SingleByte, capacity))
                throw EMemoCapacityError();
        } else {
            MakeRoom(text.Size() + 2);
            text.SetSize(std::size_t(stream.Finish(text.Data() + text.Size()) - text.Data()));
        }
        if (text.Size() > capacity)
            throw EMemoCapacityError();
        text.ShrinkToFit();
        return {std::move(text), encoding};
    }

    const std::size_t capacity;
    const std::size_t mostRoom;
    TBlock block;
    TTextBuffer text;
    TMode mode = TMode::Ascii;
    TLineBreakStream stream{TLineBreakScan::SingleByte, true};
    // Where the bytes kept as they are start, in Unsure mode.
    std::size_t kept = 0;
    TUtf8Check utf8;
    bool ended = false;
    std::size_t taken = 0;
    std::size_t sizeHint;
    std::unique_ptr<TPrefaulter> prefaulter;
    bool prefaulted = false;
};

TBoxTextBuilder::TBoxTextBuilder(std::size_t Capacity, std::size_t SizeHint)
    : state_(std::make_unique<TState>(Capacity, SizeHint))
{
}

TBoxTextBuilder::~TBoxTextBuilder() = default;

char *TBoxTextBuilder::Block()
{
    return state_->block.get();
}

bool TBoxTextBuilder::Take(std::size_t Count)
{
    return Take(state_->block.get(), Count);
}

bool TBoxTextBuilder::Take(const char *Bytes, std::size_t Count)
{
    if (!state_->ended)
        state_->Take(Bytes, Count);
    return !state_->ended;
}

bool TBoxTextBuilder::Append(std::string_view Bytes)
{
    while (!Bytes.empty()) {
        const std::size_t count = std::min(Bytes.size(), BlockSize);
        std::memcpy(Block(), Bytes.data(), count);
        if (!Take(count))
            return false;
        Bytes.remove_prefix(count);
    }
    return !state_->ended;
}

TBoxText TBoxTextBuilder::Finish()
{
    return state_->Finish();
}

namespace {

// Stops the read where the waiting thread asked it to.
void BeforeRead(TReadProgress *progress, std::uint64_t bytesRead)
{
    if (!progress)
        return;
    progress->BytesRead = bytesRead;
    if (progress->BeforeRead)
        progress->BeforeRead(bytesRead);
    if (progress->Cancelled)
        throw EAbort();
}

std::size_t ReadSome(int fd, char *into, std::size_t most)
{
    for (;;) {
        const ssize_t got = read(fd, into, most);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category());
    }
}

// One byte more than the limit tells a text that is too long from one that just fits.
std::size_t ReadLimit(std::size_t capacity)
{
    return capacity + std::min(MarkSlack + 1, SIZE_MAX - capacity);
}

// Reads Fd to its end, or to the read limit of Capacity, keeping no more than a block: where
// the first NUL is, or SIZE_MAX when there is none before the limit.
std::size_t FindNul(int fd, std::size_t capacity, TReadProgress *progress)
{
    const std::size_t most = ReadLimit(capacity);
    const TBlock block = NewBlock(TBoxTextBuilder::BlockSize);
    std::size_t total = 0;
    while (total < most) {
        BeforeRead(progress, total);
        const std::size_t got =
            ReadSome(fd, block.get(), std::min(TBoxTextBuilder::BlockSize, most - total));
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
// taker gets instead of the next block, or when the taker is done.
class TReadAhead
{
public:
    struct TBlockRead
    {
        const char *Bytes = nullptr;
        std::size_t Size = 0; // 0 at the end
    };

    TReadAhead(int fd, std::size_t most, std::size_t total, TReadProgress *progress) : total_(total)
    {
        for (TSlot &slot : slots_) {
            slot.block = NewBlock(TBoxTextBuilder::BlockSize + TLineBreakStream::Slack);
            std::memset(slot.block.get() + TBoxTextBuilder::BlockSize, 0, TLineBreakStream::Slack);
        }
        thread_ = std::thread([=, this] { Read(fd, most, progress); });
    }
    TReadAhead(const TReadAhead &) = delete;
    TReadAhead &operator=(const TReadAhead &) = delete;
    ~TReadAhead()
    {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The next block, once read; throws what the reading threw.
    TBlockRead Next()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return slots_[taken_ % Slots].size > 0 || ended_; });
        const TSlot &slot = slots_[taken_ % Slots];
        if (slot.size > 0)
            return {slot.block.get(), slot.size};
        if (error_)
            std::rethrow_exception(error_);
        return {};
    }

    // The block Next gave is free again.
    void Release()
    {
        {
            const std::lock_guard lock(mutex_);
            slots_[taken_++ % Slots].size = 0;
        }
        changed_.notify_all();
    }

    // Bytes read, once the blocks have all been taken.
    std::size_t Total()
    {
        const std::lock_guard lock(mutex_);
        return total_;
    }

private:
    static constexpr std::size_t Slots = 4;

    struct TSlot
    {
        TBlock block;
        std::size_t size = 0; // 0 while free
    };

    void Read(int fd, std::size_t most, TReadProgress *progress)
    {
        try {
            for (std::size_t next = 0;; ++next) {
                std::size_t total;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [&] { return slots_[next % Slots].size == 0 || stopped_; });
                    if (stopped_ || total_ == most)
                        break;
                    total = total_;
                }
                BeforeRead(progress, total);
                TSlot &slot = slots_[next % Slots];
                const std::size_t got = ReadSome(
                    fd, slot.block.get(), std::min(TBoxTextBuilder::BlockSize, most - total));
                if (got == 0)
                    break;
                {
                    const std::lock_guard lock(mutex_);
                    slot.size = got;
                    total_ += got;
                }
                changed_.notify_all();
            }
        } catch (...) {
            const std::lock_guard lock(mutex_);
            error_ = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            ended_ = true;
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<TSlot, Slots> slots_;
    std::size_t taken_ = 0;
    std::size_t total_;
    bool ended_ = false;
    bool stopped_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

} // namespace

TBoxText ReadBoxText(int Fd, std::size_t Capacity, std::size_t SizeHint, TReadProgress *Progress)
{
    const std::size_t most = ReadLimit(Capacity);
    TBoxTextBuilder builder(Capacity, SizeHint);
    std::size_t total = 0;
    // The first block here: a text that ends in it, as a sparse file's does, needs no more.
    BeforeRead(Progress, total);
    std::size_t got =
        ReadSome(Fd, builder.Block(), std::min(TBoxTextBuilder::BlockSize, most - total));
    total += got;
    if (got == 0 || !builder.Take(got))
        return builder.Finish();
    // The rest of a big file is read on a thread of its own, a few blocks ahead of the one
    // that normalises them.
    if (SizeHint >= ReadAheadFrom) {
        TReadAhead reader(Fd, most, total, Progress);
        for (TReadAhead::TBlockRead block; (block = reader.Next()).Size > 0;) {
            if (!builder.Take(block.Bytes, block.Size))
                break;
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
        if (got == 0)
            break;
        total += got;
        if (!builder.Take(got))
            break;
    }
    return builder.Finish();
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
