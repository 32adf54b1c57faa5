/*
 * Makes one call to show that the test program links and runs.
 */
#include "components/Exceptions.h"

#include <gtest/gtest.h>

TEST(Smoke, Builds)
{
    EXPECT_EQ(MessageForReport("a"), "a.");
}
