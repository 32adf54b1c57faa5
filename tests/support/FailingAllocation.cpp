#include "support/FailingAllocation.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local long countdown = -1;
thread_local bool failed = false;
thread_local bool unchecked = false; // the leak checker looks away

void *Allocate(std::size_t size, std::size_t alignment)
{
    if (countdown >= 0 && countdown-- == 0) {
        failed = true;
        return nullptr;
    }
    if (size == 0)
        size = 1;
    void *memory = nullptr;
    if (alignment <= alignof(std::max_align_t))
        memory = std::malloc(size);
    else if (posix_memalign(&memory, alignment, size) != 0)
        memory = nullptr;
    return memory;
}

void *AllocateOrThrow(std::size_t size, std::size_t alignment)
{
    void *memory = Allocate(size, alignment);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

} // namespace

// Qt is not made to survive an allocation that fails inside it, and may leak what it had
// then: the leak checker looks away from what is allocated while failures are armed.
void FailAllocation(long Count)
{
#if defined(__SANITIZE_ADDRESS__)
    if (!unchecked)
        __lsan_disable();
#endif
    unchecked = true;
    failed = false;
    countdown = Count;
}

bool StopFailingAllocations()
{
#if defined(__SANITIZE_ADDRESS__)
    if (unchecked)
        __lsan_enable();
#endif
    unchecked = false;
    countdown = -1;
    return failed;
}

// Every form of the global allocation functions, so that each pair meets the same allocator.
void *operator new(std::size_t size)
{
    return AllocateOrThrow(size, 0);
}
void *operator new[](std::size_t size)
{
    return AllocateOrThrow(size, 0);
}
void *operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, std::size_t(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, std::size_t(alignment));
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return Allocate(size, 0);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return Allocate(size, 0);
}
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    return Allocate(size, std::size_t(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    return Allocate(size, std::size_t(alignment));
}
void operator delete(void *memory) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::align_val_t, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, std::align_val_t, const std::nothrow_t &) noexcept
{
    std::free(memory);
}
