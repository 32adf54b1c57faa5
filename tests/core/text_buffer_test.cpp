// A text's buffer let go of on the spot gives its memory back, counted, and can be used again;
// a big one let go of otherwise goes aside.

#include "core/LetGoAside.h"
#include "core/TextBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

TEST(TextBufferTest, ReleasedHereIsEmptyUncountedAndUsableAgain)
{
    const std::size_t before = TTextBuffer::HeldBytes();
    TTextBuffer buffer;
    buffer.Reserve(1 << 20);
    std::memset(buffer.Data(), 'x', 1 << 20);
    buffer.SetSize(1 << 20);
    EXPECT_GE(TTextBuffer::HeldBytes(), before + (1 << 20));

    buffer.ReleaseHere();
    EXPECT_TRUE(buffer.Empty());
    EXPECT_EQ(buffer.Room(), 0u);
    EXPECT_EQ(TTextBuffer::HeldBytes(), before);

    buffer.Reserve(3);
    std::memcpy(buffer.Data(), "abc", 3);
    buffer.SetSize(3);
    EXPECT_EQ(buffer, "abc");
}

// Shrunk to its size, a buffer keeps its bytes and gives the rest of its room back.
TEST(TextBufferTest, ShrunkToFitGivesBackTheRoomBeyondItsSize)
{
    const std::size_t before = TTextBuffer::HeldBytes();
    TTextBuffer buffer;
    buffer.Reserve(1 << 20);
    std::memcpy(buffer.Data(), "abc", 3);
    buffer.SetSize(3);
    buffer.ShrinkToFit();
    EXPECT_EQ(buffer, "abc");
    EXPECT_EQ(buffer.Room(), 3u);
    EXPECT_EQ(TTextBuffer::HeldBytes(), before + 3);
    buffer.ReleaseHere();
    EXPECT_EQ(TTextBuffer::HeldBytes(), before);
}

// A buffer of a big text's room, destroyed or replaced, is let go of on a thread of its own
// (the window's thread need not wait for the system), a smaller one here; either way it is no
// longer counted.
TEST(TextBufferTest, ABigOneIsLetGoOfAside)
{
    for (const std::size_t room : {LetGoAsideFrom - 1, LetGoAsideFrom}) {
        const bool aside = room >= LetGoAsideFrom;
        const std::size_t held = TTextBuffer::HeldBytes();
        std::size_t count = LetGoAsideCount();
        {
            TTextBuffer buffer;
            buffer.Reserve(room);
            EXPECT_EQ(TTextBuffer::HeldBytes(), held + room);
        }
        EXPECT_EQ(LetGoAsideCount(), count + aside) << room;
        EXPECT_EQ(TTextBuffer::HeldBytes(), held) << room;

        count = LetGoAsideCount();
        TTextBuffer replaced;
        replaced.Reserve(room);
        replaced = TTextBuffer(std::string_view("new"));
        EXPECT_EQ(LetGoAsideCount(), count + aside) << room;
        EXPECT_EQ(TTextBuffer::HeldBytes(), held + 3) << room;
    }
}

// A buffer let go of here, released or destroyed, gives its pages back in slices from one
// slice's size on.
TEST(TextBufferTest, LetGoOfHereItGivesItsPagesBackInSlices)
{
    // Blocks of this size mapped and unmapped each time, as malloc does until it frees one
    // under 32 MiB: it would then keep such memory, asked huge pages for, for later blocks.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    for (const std::size_t room : {GiveBackSlice - 1, GiveBackSlice}) {
        const bool sliced = room >= GiveBackSlice;
        std::size_t slices = GivenBackSlices();
        TTextBuffer released;
        released.Reserve(room);
        released.ReleaseHere();
        EXPECT_EQ(GivenBackSlices() > slices, sliced) << room;
        slices = GivenBackSlices();
        {
            TTextBuffer destroyed;
            destroyed.Reserve(room);
        }
        EXPECT_EQ(GivenBackSlices() > slices, sliced) << room;
    }
}

// Whether the page that holds Byte is in memory.
bool Resident(const char *byte)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    unsigned char in = 0;
    mincore(reinterpret_cast<void *>(reinterpret_cast<std::uintptr_t>(byte) & ~(page - 1)), 1, &in);
    return (in & 1) != 0;
}

// Pages made ready are in memory, keep the bytes written there and read as zeros elsewhere;
// those far outside are left alone, and none past the room is touched.
TEST(TextBufferTest, PrefaultedPagesAreInMemoryAndKeepTheirBytes)
{
    constexpr std::size_t MiB = 1 << 20;
    TTextBuffer buffer;
    buffer.Reserve(40 * MiB);
    std::memset(buffer.Data() + 5 * MiB, 'q', 3);
    buffer.Prefault(4 * MiB + 100, 12 * MiB);
    buffer.Prefault(39 * MiB, SIZE_MAX);
    for (std::size_t at = 5 * MiB; at < 12 * MiB - 4096; at += 4096)
        ASSERT_TRUE(Resident(buffer.Data() + at)) << at;
    EXPECT_TRUE(Resident(buffer.Data() + 40 * MiB - 4096));
    EXPECT_FALSE(Resident(buffer.Data() + 20 * MiB));
    EXPECT_EQ(std::string_view(buffer.Data() + 5 * MiB, 4), std::string_view("qqq\0", 4));
    EXPECT_EQ(buffer.Data()[8 * MiB], '\0');
    EXPECT_EQ(buffer.Data()[40 * MiB - 1], '\0');
}

// The bytes of [From, To) that the system was asked to back with huge pages: those of the mappings
// whose flags say so (hg), as /proc/self/smaps lists them.
std::uintptr_t AdvisedBytes(std::uintptr_t from, std::uintptr_t to, std::uintptr_t &first)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::uintptr_t start = 0, end = 0, advised = 0;
    first = 0;
    while (std::getline(smaps, line)) {
        if (line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            for (std::string flag; flags >> flag;)
                if (flag == "hg" && start < to && end > from) {
                    const std::uintptr_t begin = std::max(start, from);
                    advised += std::min(end, to) - begin;
                    first = first == 0 ? begin : std::min(first, begin);
                }
            continue;
        }
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            line.find_first_not_of("0123456789abcdef") == dash) {
            start = std::stoull(line.substr(0, dash), nullptr, 16);
            end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
        }
    }
    return advised;
}

// A big text's room, from 8 MiB on, is asked to be backed by pages of 2 MiB: every whole 2 MiB
// page inside it and nothing else; a smaller text's is not.
TEST(TextBufferTest, ABigTextsRoomIsAskedForInHugePages)
{
    constexpr std::uintptr_t Huge = 2 << 20;
    {
        std::ifstream size("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
        std::uintptr_t pageSize = 0;
        if (!(size >> pageSize) || pageSize != Huge)
            GTEST_SKIP() << "no huge pages of 2 MiB here";
    }
    for (const std::size_t room : {4 * Huge - 1, 4 * Huge, 5 * Huge + 12345}) {
        TTextBuffer buffer;
        buffer.Reserve(room);
        const auto base = reinterpret_cast<std::uintptr_t>(buffer.Data());
        const std::uintptr_t pagesFrom = (base + Huge - 1) / Huge * Huge;
        const std::uintptr_t pagesTo = (base + room) / Huge * Huge;
        std::uintptr_t first = 0;
        const std::uintptr_t advised = AdvisedBytes(base, base + room, first);
        if (room < 4 * Huge) {
            EXPECT_EQ(advised, 0u) << room;
        } else {
            EXPECT_EQ(advised, pagesTo - pagesFrom) << room;
            EXPECT_EQ(first, pagesFrom) << room;
        }
    }
}

} // namespace
