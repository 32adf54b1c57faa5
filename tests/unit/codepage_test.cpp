#include "core/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage950, DecodesTheProgramsTexts)
{
    EXPECT_EQ(DecodeCodePage950("\xac\x4f\xa7\x5f\xbd\x54\xa9\x77\xb5\xb2\xa7\xf4?"),
              QStringLiteral("是否確定結束?"));
    EXPECT_EQ(DecodeCodePage950("\xb6\x7d\xb1\xd2\xc0\xc9\xae\xd7(&O)"),
              QStringLiteral("開啟檔案(&O)"));
    EXPECT_EQ(DecodeCodePage950("plain ASCII\r\n"), QStringLiteral("plain ASCII\r\n"));
}

TEST(CodePage950, MarksUndecodableBytesAndGoesOn)
{
    // A lead byte followed by a byte that cannot end a character, and one cut off at the end.
    EXPECT_EQ(DecodeCodePage950("a\x81\x0a"
                                "b"),
              QString::fromUtf8("a\xef\xbf\xbd\nb"));
    EXPECT_EQ(DecodeCodePage950("ab\xa4"), QString::fromUtf8("ab\xef\xbf\xbd"));
    EXPECT_EQ(DecodeCodePage950(std::string(20000, 'x') + "\xff" + "end").right(4),
              QString::fromUtf8("\xef\xbf\xbd"
                                "end"));
}

TEST(CodePage950, LeadBytes)
{
    EXPECT_FALSE(IsCodePage950LeadByte(0x80));
    EXPECT_TRUE(IsCodePage950LeadByte(0x81));
    EXPECT_TRUE(IsCodePage950LeadByte(0xFE));
    EXPECT_FALSE(IsCodePage950LeadByte(0xFF));
    EXPECT_FALSE(IsCodePage950LeadByte('\r'));
}

TEST(TextEncoding, Utf8OnlyWhenValidAndBeyondAscii)
{
    EXPECT_TRUE(IsUtf8Text("\xe6\x96\x87\xe5\xad\x97")); // 文字
    EXPECT_FALSE(IsUtf8Text("only ASCII"));
    EXPECT_FALSE(IsUtf8Text("\xa4\xe5\xa6\x72")); // 文字 in code page 950
    EXPECT_FALSE(IsUtf8Text("\xc0\xaf"));         // overlong
    EXPECT_FALSE(IsUtf8Text("\xed\xa0\x80"));     // a surrogate
    EXPECT_FALSE(IsUtf8Text("\xe6\x96"));         // cut off
}

// The check takes runs of three-byte characters, the Chinese ones, many at a time: a bad
// sequence anywhere in such a run still makes the bytes no UTF-8 text.
TEST(TextEncoding, Utf8RunsOfThreeByteCharactersCheckedWhole)
{
    const std::string chinese = "\xe6\x96\x87";
    for (std::size_t at = 0; at <= 40; ++at) {
        std::string run;
        for (int i = 0; i < 40; ++i)
            run += chinese;
        ASSERT_TRUE(IsUtf8Text(run));
        for (const std::string bad : {"\xed\xa0\x80", "\xed\xbf\xbf", "\xe0\x80\x80", "\xef\xbf"})
            EXPECT_FALSE(IsUtf8Text(run.substr(0, at * 3) + bad + run.substr(at * 3)))
                << "at character " << at;
    }
}
