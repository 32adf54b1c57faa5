// Letting go of big memory without waiting for it.
#pragma once

#include <cstddef>
#include <thread>
#include <utility>

// Memory from this size on is worth a thread of its own to let go of.
constexpr std::size_t LetGoAsideFrom = 64 << 20;

// Giving a big block of memory back to the system takes about a tenth of a second a gigabyte,
// which a thread that has moved on (the window's, above all) need not wait for: Value is
// destroyed on a thread of its own, or here where no thread can be had.
template <typename T> void LetGoAside(T Value) noexcept
{
    try {
        std::thread([held = std::move(Value)]() mutable {
            const T gone = std::move(held);
        }).detach();
    } catch (...) {
        // No thread: the value went with the lambda, here.
    }
}
