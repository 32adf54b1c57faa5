// A text's buffer let go of on the spot gives its memory back, counted, and can be used again.

#include "core/TextBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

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

} // namespace
