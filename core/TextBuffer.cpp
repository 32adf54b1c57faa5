// core/: the text and its bytes, with no widget.
#include "TextBuffer.h"

#include "LetGoAside.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::uintptr_t PageSize()
{
    static const auto size = std::uintptr_t(sysconf(_SC_PAGESIZE));
    return size;
}

// The bytes every buffer holds, room included.
std::atomic<std::size_t> held{0};

// Frees a buffer's memory, a big one's pages given back in slices first.
struct TFree
{
    std::size_t Room = 0;
    void operator()(char *Data) const noexcept
    {
        if (Room >= GiveBackSlice)
            GiveBackInSlices(Data, Room);
        std::free(Data);
    }
};

void Free(char *Data, std::size_t Room) noexcept
{
    held -= Room;
    if (Room >= LetGoAsideFrom)
        LetGoAside(std::unique_ptr<char, TFree>(Data, TFree{Room}));
    else
        TFree{Room}(Data);
}

// A big text's memory in pages of 2 MiB where the system has them: a page's first write costs
// the kernel about as much whatever the page's size, so a big page makes a big text's first
// writes several times cheaper. Pages never written still cost nothing.
constexpr std::size_t HugePage = 2 << 20;
constexpr std::size_t HugePagesFrom = 4 * HugePage;

void AskForHugePages(char *Data, std::size_t Room)
{
#ifdef MADV_HUGEPAGE
    if (Room < HugePagesFrom)
        return;
    const auto base = reinterpret_cast<std::uintptr_t>(Data);
    const std::uintptr_t first = (base + HugePage - 1) & ~std::uintptr_t(HugePage - 1);
    const std::uintptr_t last = (base + Room) & ~std::uintptr_t(HugePage - 1);
    if (first < last)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)room;
#endif
}

} // namespace

TTextBuffer::TTextBuffer(std::string_view Bytes)
{
    Reserve(Bytes.size());
    if (!Bytes.empty())
        std::memcpy(data_, Bytes.data(), Bytes.size());
    size_ = Bytes.size();
}

TTextBuffer::TTextBuffer(TTextBuffer &&Other) noexcept
    : data_(std::exchange(Other.data_, nullptr)), start_(std::exchange(Other.start_, 0)),
      size_(std::exchange(Other.size_, 0)), room_(std::exchange(Other.room_, 0))
{
}

TTextBuffer &TTextBuffer::operator=(TTextBuffer &&Other) noexcept
{
    if (this != &Other) {
        Free(data_, room_);
        data_ = std::exchange(Other.data_, nullptr);
        start_ = std::exchange(Other.start_, 0);
        size_ = std::exchange(Other.size_, 0);
        room_ = std::exchange(Other.room_, 0);
    }
    return *this;
}

TTextBuffer::~TTextBuffer()
{
    Free(data_, room_);
}

void TTextBuffer::Reserve(std::size_t Room)
{
    if (Room <= this->Room())
        return;
    // malloc leaves the bytes as they come: a big block is fresh pages from the kernel, never
    // written until the text is. realloc moves a big block's pages without copying them.
    void *grown = std::realloc(data_, start_ + Room);
    if (!grown)
        throw std::bad_alloc();
    data_ = static_cast<char *>(grown);
    held += start_ + Room - room_;
    room_ = start_ + Room;
    AskForHugePages(data_, room_);
}

void TTextBuffer::DropFront(std::size_t Count)
{
    start_ += Count;
    size_ -= Count;
}

void TTextBuffer::ShrinkToFit()
{
    if (room_ == start_ + size_ || !data_)
        return;
    if (void *shrunk = std::realloc(data_, std::max<std::size_t>(start_ + size_, 1))) {
        data_ = static_cast<char *>(shrunk);
        held -= room_ - (start_ + size_);
        room_ = start_ + size_;
    }
}

void TTextBuffer::ReleaseHere() noexcept
{
    held -= room_;
    TFree{room_}(data_);
    data_ = nullptr;
    start_ = size_ = room_ = 0;
}

std::size_t TTextBuffer::HeldBytes()
{
    return held;
}

void TTextBuffer::Prefault(std::size_t From, std::size_t To)
{
    // One write to each page inside the room, of the byte it holds: the page faults in as if the
    // writer had written it, its bytes kept. A fault holds only the lock of this one mapping, not
    // the lock of the process's whole memory map that madvise(MADV_POPULATE_WRITE) holds while it
    // fills each huge page (several milliseconds on a virtual machine): a thread that maps memory
    // meanwhile, the window's above all, would wait for that. The writer writes no byte of [From,
    // To) while this runs, so no write here meets one of its own.
    const std::uintptr_t page = PageSize();
    const auto base = reinterpret_cast<std::uintptr_t>(Data());
    const std::uintptr_t first = (base + From + page - 1) & ~(page - 1);
    const std::uintptr_t last = (base + std::min(To, Room())) & ~(page - 1);
    for (std::uintptr_t at = first; at < last; at += page)
        std::atomic_ref(*reinterpret_cast<char *>(at)).fetch_or(0, std::memory_order_relaxed);
}
