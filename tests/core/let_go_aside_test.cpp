// What is let go of aside is destroyed, and not on the thread that let go of it; a big block's
// pages are given back in slices, the pages it shares with memory beside it kept.

#include "core/LetGoAside.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Tells where it was destroyed, once it holds something.
class TWitness
{
public:
    explicit TWitness(std::promise<std::thread::id> &gone) : gone_(&gone) {}
    TWitness(TWitness &&other) noexcept : gone_(std::exchange(other.gone_, nullptr)) {}
    TWitness &operator=(TWitness &&) = delete;
    ~TWitness()
    {
        if (gone_)
            gone_->set_value(std::this_thread::get_id());
    }

private:
    std::promise<std::thread::id> *gone_;
};

TEST(LetGoAsideTest, DestroysTheValueOnAnotherThread)
{
    std::promise<std::thread::id> gone;
    std::future<std::thread::id> where = gone.get_future();
    std::vector<TWitness> held;
    held.emplace_back(gone);
    LetGoAside(std::move(held));
    ASSERT_EQ(where.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(where.get(), std::this_thread::get_id());
}

// A block that starts half a page into its first page and ends half a page into its last, three
// and a half slices of whole pages between them: those are given back, four slices, and read as
// zeros; the bytes of its first and last pages are kept.
TEST(LetGoAsideTest, GivesBackTheWholePagesInsideABlockInSlices)
{
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t inside = 3 * GiveBackSlice + GiveBackSlice / 2;
    const std::size_t mapped = inside + 2 * page;
    void *mapping =
        mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto *bytes = static_cast<char *>(mapping);
    std::memset(bytes, 'x', mapped);

    const std::size_t slices = GivenBackSlices();
    GiveBackInSlices(bytes + page / 2, inside + page);
    EXPECT_EQ(GivenBackSlices(), slices + 4);
    for (std::size_t at = 0; at < mapped; at += page / 2) {
        const bool given = at >= page && at < page + inside;
        ASSERT_EQ(bytes[at], given ? '\0' : 'x') << at;
    }
    EXPECT_EQ(bytes[page - 1], 'x');
    EXPECT_EQ(bytes[page + inside], 'x');
    munmap(mapping, mapped);
}

// A block that starts and ends on a page's edge gives back all its pages, the first too.
TEST(LetGoAsideTest, GivesBackABlockOfWholePagesWhole)
{
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    void *mapping =
        mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto *bytes = static_cast<char *>(mapping);
    std::memset(bytes, 'x', 3 * page);
    GiveBackInSlices(bytes + page, page);
    EXPECT_EQ(bytes[page - 1], 'x');
    EXPECT_EQ(bytes[page], '\0');
    EXPECT_EQ(bytes[2 * page - 1], '\0');
    EXPECT_EQ(bytes[2 * page], 'x');
    munmap(mapping, 3 * page);
}

// A block with no whole page inside gives nothing back.
TEST(LetGoAsideTest, GivesBackNothingOfABlockWithinAPage)
{
    const auto page = std::size_t(sysconf(_SC_PAGESIZE));
    std::vector<char> block(2 * page, 'x');
    const std::size_t slices = GivenBackSlices();
    GiveBackInSlices(block.data() + 1, page - 2);
    EXPECT_EQ(GivenBackSlices(), slices);
    EXPECT_EQ(std::vector<char>(2 * page, 'x'), block);
}

} // namespace
