// Letting go of big memory without waiting for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>

// Memory from this size on is worth a thread of its own to let go of.
constexpr std::size_t LetGoAsideFrom = 64 << 20;

// Giving pages back holds the process's memory map, shared with every other thread, for about a
// tenth of a second a gigabyte: a thread that maps or unmaps memory meanwhile (the window's
// thread does, to paint) waits for all of it. In slices of this size, it waits for one at most,
// well under a millisecond.
constexpr std::size_t GiveBackSlice = 8 << 20;

// Gives the pages of a block of Size bytes at Data back to the system, a slice at a time, before
// the block is freed: what is left for the free to give back then costs next to nothing. The
// block stays allocated and may be used again, its bytes then zero; the pages it shares with
// memory beside it are kept as they are.
void GiveBackInSlices(void *Data, std::size_t Size) noexcept;

// How many slices GiveBackInSlices has given back on this thread: how a test tells that a block
// went in slices, whatever other threads let go of meanwhile.
std::size_t &GivenBackSlices();

// How many values this process has handed to LetGoAside: how a test tells that memory was let go
// of aside rather than on its own thread.
inline std::atomic<std::size_t> &LetGoAsideCount()
{
    static std::atomic<std::size_t> count{0};
    return count;
}

// Giving a big block of memory back to the system takes about a tenth of a second a gigabyte,
// which a thread that has moved on (the window's, above all) need not wait for: Value is
// destroyed on a thread of its own, or here where no thread can be had.
template <typename T> void LetGoAside(T Value) noexcept
{
    ++LetGoAsideCount();
    try {
        std::thread([held = std::move(Value)]() mutable {
            const T gone = std::move(held);
        }).detach();
    } catch (...) {
        // No thread: the value went with the lambda, here.
    }
}
