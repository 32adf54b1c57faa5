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

// Each form of UTF-8 at the edges of what it may hold, beside Qt's own decoder: the shortest
// and longest of each length, the overlong ones just below, the surrogates' edges and the
// first beyond U+10FFFF, a sequence cut off and one with a bad continuation byte.
TEST(TextEncoding, Utf8SequencesAtTheirEdgesAsQtReadsThem)
{
    const struct
    {
        const char *bytes;
        char32_t code; // 0: no character
    } cases[] = {
        {"\xC2\x80", 0x80},
        {"\xDF\xBF", 0x7FF},
        {"\xC1\xBF", 0},
        {"\xC0\x80", 0},
        {"\xE0\xA0\x80", 0x800},
        {"\xE0\x9F\xBF", 0},
        {"\xED\x9F\xBF", 0xD7FF},
        {"\xED\xA0\x80", 0},
        {"\xED\xBF\xBF", 0},
        {"\xEE\x80\x80", 0xE000},
        {"\xEF\xBF\xBF", 0xFFFF},
        {"\xF0\x90\x80\x80", 0x10000},
        {"\xF0\x8F\xBF\xBF", 0},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF},
        {"\xF4\x90\x80\x80", 0},
        {"\xF5\x80\x80\x80", 0},
        {"\xF8\x88\x80\x80\x80", 0},
        {"\xE4\xB8", 0},
        {"\xE4\x38\xAD", 0},
        {"\xE4\xB8\xED", 0},
        {"\x80", 0},
    };
    for (const auto &c : cases) {
        const std::string_view bytes(c.bytes);
        SCOPED_TRACE(QByteArray(c.bytes).toHex().toStdString());
        char32_t code = 0;
        const std::size_t length = Utf8SequenceAt(bytes, 0, code);
        EXPECT_EQ(length, c.code ? bytes.size() : 0);
        if (c.code) {
            EXPECT_EQ(code, c.code);
        }
        EXPECT_EQ(IsUtf8Text(bytes), c.code != 0);
        // In the middle of a text too, where the runs of non-ASCII are read on.
        EXPECT_EQ(IsUtf8Text(std::string("ab") + c.bytes + "\xE4\xB8\xAD" + "cd"), c.code != 0);
        // Qt replaces what is not UTF-8, and keeps what is.
        const QString qt = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        EXPECT_EQ(qt.toUtf8() == QByteArray(c.bytes), c.code != 0);
    }
}
