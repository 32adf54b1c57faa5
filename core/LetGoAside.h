// Letting go of big memory without waiting for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>

// Memory from this size on is worth a thread of its own to let go of.
constexpr std::size_t LetGoAsideFrom = 64 << 20;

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
