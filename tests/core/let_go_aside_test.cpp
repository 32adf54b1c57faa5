// What is let go of aside is destroyed, and not on the thread that let go of it.

#include "core/LetGoAside.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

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

} // namespace
