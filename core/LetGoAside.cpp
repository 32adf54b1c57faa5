// core/: the text and its bytes, with no widget.
#include "LetGoAside.h"

#include <algorithm>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

std::size_t &GivenBackSlices()
{
    thread_local std::size_t count = 0;
    return count;
}

void GiveBackInSlices(void *Data, std::size_t Size) noexcept
{
    // Whole pages inside the block only: those at its edges may hold the allocator's own data or
    // another block's bytes.
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(Data);
    std::uintptr_t at = (base + page - 1) & ~(page - 1);
    const std::uintptr_t end = (base + Size) & ~(page - 1);
    while (at < end) {
        const std::uintptr_t slice = std::min<std::uintptr_t>(GiveBackSlice, end - at);
        // Where the system refuses, the free gives the pages back all at once after all.
        madvise(reinterpret_cast<void *>(at), slice, MADV_DONTNEED);
        ++GivenBackSlices();
        at += slice;
    }
}
