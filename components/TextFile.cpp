#include "TextFile.h"

#include "CodePage.h"
#include "Exceptions.h"
#include "LineBreaks.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t FirstChunk = 64 * 1024;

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

} // namespace

TBoxText BoxTextInPlace(std::string &&Bytes, std::size_t Capacity)
{
    // As from a view of the bytes, but in their own buffer: a big file is never held twice.
    Bytes.resize(std::min(Bytes.size(), Bytes.find('\0')));
    const TTextReading reading = ReadingOf(Bytes, Capacity);
    Bytes.erase(0, reading.MarkLength);
    if (!NormalizeLineBreaksInPlace(Bytes, reading.Scan, Capacity))
        throw EMemoCapacityError();
    return {std::move(Bytes), reading.Encoding};
}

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
    return {NormalizeLineBreaks(text, reading.Scan), reading.Encoding};
}

std::string ReadUpToNul(int Fd, std::size_t Limit, std::size_t SizeHint)
{
    // One byte more than the limit tells a text that is too long from one that just fits.
    const std::size_t most = Limit + 1;
    // The first read is small: a file that starts with a NUL, a sparse one say, ends there
    // whatever its size. Past it the size hint saves growing step by step.
    std::string bytes(std::min(FirstChunk, most), '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used == most)
                throw EMemoCapacityError();
            const std::size_t size = std::min(std::max(used * 2, SizeHint + 1), most);
            // Room for the line breaks to grow into in place (at most one byte more for each
            // byte): pages never written take no memory, so the room costs nothing unused.
            if (bytes.capacity() < 2 * size)
                bytes.reserve(2 * size);
            bytes.resize(size);
        }
        ssize_t got = read(Fd, bytes.data() + used, bytes.size() - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category());
        }
        if (got == 0)
            break;
        const char *nul = static_cast<const char *>(std::memchr(bytes.data() + used, '\0', got));
        if (nul) {
            used = std::size_t(nul - bytes.data());
            break;
        }
        used += std::size_t(got);
    }
    bytes.resize(used);
    return bytes;
}

TBoxText ReadTextFile(const std::string &FileName, std::size_t Capacity)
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
    std::string bytes;
    {
        TReadLease lease(file.Get(), FileName);
        try {
            const std::size_t limit =
                Capacity + std::min(Utf8ByteOrderMark.size(), SIZE_MAX - Capacity);
            bytes = ReadUpToNul(file.Get(), limit, std::size_t(info.st_size));
        } catch (const std::system_error &) {
            throw EFOpenError(FileName);
        }
    }
    return BoxTextInPlace(std::move(bytes), Capacity);
}
