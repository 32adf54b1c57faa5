#include "xselection/XTime.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The X server's times wrap every 49.7 days: a time is after another when it is less than half
// the range ahead of it, across the wrap too.
TEST(XTime, ComparesAsTheProtocolsWrappingTimes)
{
    const struct
    {
        std::uint32_t Time;
        std::uint32_t Since;
        bool NotBefore;
    } cases[] = {
        {5, 5, true},
        {6, 5, true},
        {4, 5, false},
        {0x7fffffff, 0, true},
        {0x80000000, 0, false},
        // Just after the wrap, a time of just before it is earlier, and the other way round.
        {3, 0xfffffff0, true},
        {0xfffffff0, 3, false},
        {0, 0xffffffff, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NotBefore(c.Time, c.Since), c.NotBefore) << c.Time << " since " << c.Since;
}

} // namespace
