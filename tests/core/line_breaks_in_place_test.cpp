#include "core/LineBreaks.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Line breaks normalised one byte at a time, the plainest way: the reference for the scans.
std::string Normalized(const std::string &text, TLineBreakScan scan)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r' || byte == '\n') {
            out += "\r\n";
            i += byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        } else if (scan == TLineBreakScan::DoubleByte && byte >= 0x81 && byte <= 0xFE) {
            out += text.substr(i, 2);
            i += 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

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
        for (std::size_t block : {1u, 2u, 3u, 5u, 16u, 17u, 64u * 1024}) {
            TTextBuffer text(GetParam().text);
            ASSERT_TRUE(NormalizeLineBreaksInPlace(text, 0, scan, SIZE_MAX, block));
            EXPECT_EQ(text.View(), Normalized(GetParam().text, scan)) << block;
            EXPECT_EQ(NormalizeLineBreaks(GetParam().text, scan), text.View());
            EXPECT_EQ(NormalizedLength(GetParam().text, scan), text.Size());
        }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, InPlaceTest,
    testing::Values(InPlaceCase{"Empty", ""}, InPlaceCase{"NoBreaks", "abc"},
                    InPlaceCase{"CrLfStays", "a\r\nb\r\n"},
                    InPlaceCase{"LoneBreaks", "\na\rb\n\rc\r"},
                    InPlaceCase{"OnlyLfs", std::string(40, '\n')},
                    InPlaceCase{"LeadBytesBeforeBreaks", "\xa4\r\xa4\n\xa4\r\n\xa4"},
                    InPlaceCase{"LongRunsOfLeadBytes",
                                std::string(33, '\xa4') + "\n" + std::string(34, '\xa4') + "\r\n"},
                    InPlaceCase{"LongLines", std::string(100, 'x') + "\n" + std::string(37, 'y') +
                                                 "\r" + std::string(50, 'z') + "\r\n"}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(InPlace, RandomTextsGiveTheBytesOfTheCopy)
{
    std::minstd_rand random(11);
    const char alphabet[] = {'a', '\r', '\n', '\xa4', '\x40', '\x81', '\xff', '\x80', ' '};
    for (int round = 0; round < 2000; ++round) {
        // Long enough for runs of lead bytes longer than a scan's sixteen bytes.
        std::string text(random() % 120, ' ');
        for (char &c : text)
            c = alphabet[random() % (round % 2 ? sizeof alphabet : 4)];
        for (auto scan : {TLineBreakScan::DoubleByte, TLineBreakScan::SingleByte}) {
            TTextBuffer inPlace(text);
            ASSERT_TRUE(NormalizeLineBreaksInPlace(inPlace, 0, scan, SIZE_MAX, 1 + random() % 7));
            ASSERT_EQ(inPlace.View(), Normalized(text, scan));
            ASSERT_EQ(NormalizeLineBreaks(text, scan), inPlace.View());
        }
    }
}

TEST(InPlace, ALongerResultThanTheLimitLeavesTheText)
{
    TTextBuffer text(std::string_view("a\nb\n"));
    EXPECT_FALSE(NormalizeLineBreaksInPlace(text, 0, TLineBreakScan::SingleByte, 5));
    EXPECT_EQ(text.View(), "a\nb\n");
    EXPECT_TRUE(NormalizeLineBreaksInPlace(text, 0, TLineBreakScan::SingleByte, 6));
    EXPECT_EQ(text.View(), "a\r\nb\r\n");
}

} // namespace
