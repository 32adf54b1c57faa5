#include "components/LineBreaks.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct InPlaceCase
{
    const char *name;
    std::string text;
};

class InPlaceTest : public testing::TestWithParam<InPlaceCase>
{
};

// In the text's own buffer, block by block, the same bytes as a normalised copy: whatever the
// block size, breaks and double-byte characters across block edges included.
TEST_P(InPlaceTest, GivesTheBytesOfTheCopy)
{
    for (auto scan : {TLineBreakScan::DoubleByte, TLineBreakScan::SingleByte})
        for (std::size_t block : {1, 2, 3, 5, 16, 17, 64 * 1024}) {
            std::string text = GetParam().text;
            ASSERT_TRUE(NormalizeLineBreaksInPlace(text, scan, SIZE_MAX, block));
            EXPECT_EQ(text, NormalizeLineBreaks(GetParam().text, scan)) << block;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, InPlaceTest,
    testing::Values(InPlaceCase{"Empty", ""}, InPlaceCase{"NoBreaks", "abc"},
                    InPlaceCase{"CrLfStays", "a\r\nb\r\n"},
                    InPlaceCase{"LoneBreaks", "\na\rb\n\rc\r"},
                    InPlaceCase{"OnlyLfs", std::string(40, '\n')},
                    InPlaceCase{"LeadBytesBeforeBreaks", "\xa4\r\xa4\n\xa4\r\n\xa4"},
                    InPlaceCase{"LongLines", std::string(100, 'x') + "\n" + std::string(37, 'y') +
                                                 "\r" + std::string(50, 'z') + "\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(InPlace, RandomTextsGiveTheBytesOfTheCopy)
{
    std::minstd_rand random(11);
    const char alphabet[] = {'a', '\r', '\n', '\xa4', '\x40', '\x81', '\xff', ' '};
    for (int round = 0; round < 500; ++round) {
        std::string text(random() % 60, ' ');
        for (char &c : text)
            c = alphabet[random() % sizeof alphabet];
        for (auto scan : {TLineBreakScan::DoubleByte, TLineBreakScan::SingleByte}) {
            std::string inPlace = text;
            ASSERT_TRUE(NormalizeLineBreaksInPlace(inPlace, scan, SIZE_MAX, 1 + random() % 7));
            ASSERT_EQ(inPlace, NormalizeLineBreaks(text, scan));
        }
    }
}

TEST(InPlace, ALongerResultThanTheLimitLeavesTheText)
{
    std::string text = "a\nb\n";
    EXPECT_FALSE(NormalizeLineBreaksInPlace(text, TLineBreakScan::SingleByte, 5));
    EXPECT_EQ(text, "a\nb\n");
    EXPECT_TRUE(NormalizeLineBreaksInPlace(text, TLineBreakScan::SingleByte, 6));
    EXPECT_EQ(text, "a\r\nb\r\n");
}

} // namespace
