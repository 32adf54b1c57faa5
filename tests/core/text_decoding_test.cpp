// A text's characters made in each of the ways the box makes them agree: as characters, as
// UTF-8 for a copy, and counted without being made; at the edges of the encodings' ranges too
// (the first character beyond the basic plane, code page 950's single bytes beyond ASCII).

#include "core/PieceTable.h"
#include "core/TextDecoding.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecodingCase
{
    const char *name;
    std::string bytes;
    TTextEncoding encoding;
    QString shown;
};

void PrintTo(const DecodingCase &c, std::ostream *out)
{
    *out << c.name;
}

class DecodingTest : public testing::TestWithParam<DecodingCase>
{
};

TEST_P(DecodingTest, CharactersUtf8AndCountsAgree)
{
    const TPieceTable table(GetParam().bytes, GetParam().encoding);
    const std::int64_t size = table.Size();
    const QString shown = PlainText(table, 0, size);
    EXPECT_EQ(shown, GetParam().shown);
    // The view's characters: those of the lines, without their breaks.
    EXPECT_EQ(DecodeRange(table, 0, size).Text, QString(shown).remove(u'\n'));
    QByteArray utf8;
    ASSERT_TRUE(AppendPlainTextUtf8(table, 0, size, utf8));
    EXPECT_EQ(utf8, shown.toUtf8());
    EXPECT_EQ(CountCharacters(table, 0, size), shown.size());
    EXPECT_EQ(AdvanceCharacters(table, 0, shown.size()), size);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, DecodingTest,
    testing::Values(DecodingCase{"FirstBeyondTheBasicPlane", "a\xf0\x90\x80\x80z",
                                 TTextEncoding::Utf8, QStringLiteral("a\U00010000z")},
                    DecodingCase{"LastOfTheBasicPlane", "a\xef\xbf\xbfz", TTextEncoding::Utf8,
                                 QStringLiteral("a\uFFFFz")},
                    DecodingCase{"LastOfAll", "\xf4\x8f\xbf\xbf\r\n", TTextEncoding::Utf8,
                                 QStringLiteral("\U0010FFFF\n")},
                    // Code page 950's single bytes beyond ASCII, among ASCII.
                    DecodingCase{"Big5SingleBytes",
                                 "ab\x80"
                                 "cd\xff"
                                 "ef",
                                 TTextEncoding::CodePage950, QStringLiteral("ab\u0080cd\uFFFDef")},
                    // A lead byte before a trail that makes no character: the trail stays itself.
                    DecodingCase{"Big5PairOfNoCharacter", "\x81\x40x\xfe\x41",
                                 TTextEncoding::CodePage950, QStringLiteral("\uFFFD@x\uFFFDA")},
                    DecodingCase{"Big5PairsAndBreaks", "\xa4\xe5\r\n\xa6\x72x",
                                 TTextEncoding::CodePage950, QStringLiteral("文\n字x")}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace
