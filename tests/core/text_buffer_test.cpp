// A text's buffer let go of on the spot gives its memory back, counted, and can be used again;
// a big one let go of otherwise goes aside.

#include "core/LetGoAside.h"
#include "core/TextBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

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

} // namespace
