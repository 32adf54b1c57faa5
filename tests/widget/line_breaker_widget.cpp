#include "BreakerLines.h"
#include "textbox/LineBreaker.h"
#include "widgets/Font.h"
#include "widgets/QtBridge.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <random>

namespace {

// The text cut short after each line's start, as a paragraph read a window at a time is: the
// line's end is the one the whole text gives, or is not known yet, never one that what follows
// the cut would move. Cuts fall anywhere, between the halves of a character beyond the basic
// plane too.
void ExpectCutsAgree(const QString &text, const QFont &font, qreal width)
{
    const TLineBreaker breaker(font, width);
    std::vector<TLineBreaker::TScript> scripts;
    const std::vector<qsizetype> starts = BreakerStarts(text, font, width, &scripts);
    for (std::size_t line = 0; line < starts.size(); ++line) {
        const qsizetype start = starts[line];
        const qsizetype end = line + 1 < starts.size() ? starts[line + 1] : text.size();
        const qsizetype previous = line > 0 ? starts[line - 1] : -1;
        for (qsizetype cut = std::max(start + 1, end - 2); cut <= std::min(text.size(), end + 20);
             ++cut) {
            TLineBreaker::TScript script = scripts[line];
            const std::optional<qsizetype> found =
                breaker.LineEnd(QStringView(text).first(cut), start, false, script, previous);
            if (found) {
                ASSERT_EQ(*found, end)
                    << "width " << width << ", cut at " << cut << " of " << text.toStdString();
            }
        }
    }
}

struct AlphabetCase
{
    const char *name;
    QString alphabet;
    int style = 0; // of TFont: italic glyphs reach past their advance more often
};

QFont FontOf(const AlphabetCase &c)
{
    TFont font;
    font.SetStyle(c.style);
    return ToQFont(font);
}

class LineBreakerTest : public testing::TestWithParam<AlphabetCase>
{
};

// Random texts at random widths break, line for line, where QTextLayout breaks them laid out
// whole: letters whose glyphs reach past their advance, punctuation, digits, CJK with its
// punctuation, spaces of both widths, and the characters left to QTextLayout itself.
TEST_P(LineBreakerTest, BreaksWhereTheTextLayoutBreaks)
{
    const QFont font = FontOf(GetParam());
    const QString &alphabet = GetParam().alphabet;
    std::minstd_rand random(42);
    for (int trial = 0; trial < 3000; ++trial) {
        QString text;
        const int length = 1 + int(random() % 160);
        for (int i = 0; i < length; ++i)
            text += alphabet[qsizetype(random() % std::uint32_t(alphabet.size()))];
        const qreal width = 20 + qreal(random() % 200) + (random() % 4 == 0 ? 0.5 : 0);
        ASSERT_EQ(BreakerStarts(text, font, width), WholeLayoutStarts(text, font, width))
            << "width " << width << ": " << text.toStdString();
    }
}

TEST_P(LineBreakerTest, ATextCutShortEndsLinesAsTheWholeTextOrWaits)
{
    const QFont font = FontOf(GetParam());
    const QString &alphabet = GetParam().alphabet;
    std::minstd_rand random(7);
    for (int trial = 0; trial < 300; ++trial) {
        QString text;
        const int length = 1 + int(random() % 160);
        for (int i = 0; i < length; ++i)
            text += alphabet[qsizetype(random() % std::uint32_t(alphabet.size()))];
        ExpectCutsAgree(text, font, 20 + qreal(random() % 200) + (random() % 4 == 0 ? 0.5 : 0));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Alphabets, LineBreakerTest,
    testing::Values(
        AlphabetCase{"Letters",
                     QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")},
        AlphabetCase{"WordsAndPunctuation",
                     QStringLiteral("abcdefghij klmnopqrstuvwxyz ABCDEFGH IJKLMNOPQRSTUVWXYZ "
                                    ".,;:!?'\"TKLVWAy-/()#$%&*+<=>@[\\]^_`{|}~")},
        AlphabetCase{"WordsAndPunctuationInItalics",
                     QStringLiteral("abcdefghij klmnopqrstuvwxyz ABCDEFGH IJKLMNOPQRSTUVWXYZ "
                                    ".,;:!?'\"TKLVWAy-/()#$%&*+<=>@[\\]^_`{|}~"),
                     fsItalic},
        AlphabetCase{"Digits", QStringLiteral("abc 0123456789 .,;:$%-+/()")},
        AlphabetCase{"ChineseAndPunctuation",
                     QStringLiteral("文字開啟中國語言，。「」、；：？！（）《》…— 　ーあアKkf")},
        AlphabetCase{"JapaneseMarks", QStringLiteral("文字々ゝヽーァぁ〃、。「」・ab 1")},
        AlphabetCase{"LeftToTheTextLayout",
                     QStringLiteral("ab c\tdé\u0301f שלום مرحبا 한국어\u00ad\u200bxy")}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// Texts random letters seldom make, at every width from narrow to wide: runs of spaces wider
// than a line, characters beyond the basic plane (each two UTF-16 units), long runs of digits,
// a digit far from the one before that keeps the break before it from the place before that,
// spaces longer than a layout's first reach after a character left to QTextLayout.
TEST(LineBreakerTexts, RareTextsBreakWhereTheTextLayoutBreaks)
{
    const QFont font = ToQFont(TFont());
    const QString texts[] = {
        QStringLiteral("a") + QString(40, u' ') + QStringLiteral("b c") + QString(90, u' ') + "d",
        QStringLiteral("𠀀字😀 ab𠀁 𠀂𠀃𠀄𠀅 cd 😀😀😀😀 e").repeated(3),
        QStringLiteral("12345678901234567890123456789012345678901234567890 x 1.5 ").repeated(3),
        QString(30, QChar(0x3000)) + QStringLiteral("文字") + QString(30, QChar(0x3000)),
        (QStringLiteral("many words with no number in them for quite a long while, and then ") +
         QStringLiteral("x%(1) "))
            .repeated(4),
        QStringLiteral("a\t") + QString(2000, u' ') + QStringLiteral("b c"),
    };
    for (const QString &text : texts)
        for (qreal width = 20; width < 240; width += 3) {
            ASSERT_EQ(BreakerStarts(text, font, width), WholeLayoutStarts(text, font, width))
                << "width " << width << ": " << text.toStdString();
            ExpectCutsAgree(text, font, width);
        }
}

// Glyphs that reach past their advance ("f", "t", and in italics "/", "r" and ideographs) at the
// line's edge, at widths a fraction of a pixel apart: after a paragraph's start of punctuation
// alone, before a word in which a run of another script starts, and before a word of one letter
// that crosses the edge.
TEST(LineBreakerTexts, GlyphsReachingPastTheEdgeBreakWhereTheTextLayoutBreaks)
{
    struct TCase
    {
        QString Text;
        int Style = 0;
    };
    const TCase cases[] = {
        {QStringLiteral("/////abcdef ghij")},
        {QStringLiteral("wwww/abcαβγ δεζ")},
        {QStringLiteral("wwr/Abcдеж ab")},
        {QStringLiteral("wwww/b cc"), fsItalic},
        {QStringLiteral("aw/b wwww/c dd"), fsItalic},
        {QStringLiteral("中國語言文字，開啟「中國」語言"), fsItalic},
    };
    for (const TCase &c : cases) {
        TFont style;
        style.SetStyle(c.Style);
        const QFont font = ToQFont(style);
        for (qreal width = 16; width < 64; width += 0.125)
            ASSERT_EQ(BreakerStarts(c.Text, font, width), WholeLayoutStarts(c.Text, font, width))
                << "width " << width << ": " << c.Text.toStdString();
    }
}

// The script left in effect after a stretch of text: its last letter's, or, with none, the one
// before it.
TEST(LineBreakerTexts, TheScriptAfterATextIsItsLastLettersOrTheOneBefore)
{
    struct TCase
    {
        QString Text;
        QChar::Script Before;
        QChar::Script After;
    };
    const TCase cases[] = {
        {QStringLiteral("中"), QChar::Script_Common, QChar::Script_Han},
        {QStringLiteral("a1 ."), QChar::Script_Han, QChar::Script_Latin},
        {QStringLiteral("1 ."), QChar::Script_Han, QChar::Script_Han},
        {QString(), QChar::Script_Greek, QChar::Script_Greek},
        {QStringLiteral("中a"), QChar::Script_Common, QChar::Script_Latin},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ScriptAfter(c.Text, c.Before), c.After) << c.Text.toStdString();
}

// A font made for a thread of its own is the same font, measuring the same, with font data of
// its own.
TEST(UnsharedFontTest, IsTheSameFontWithDataOfItsOwn)
{
    TFont italic;
    italic.SetStyle(fsItalic);
    QFont stretched = ToQFont(TFont());
    stretched.setStretch(QFont::Unstretched);
    QFont condensed = ToQFont(TFont());
    condensed.setStretch(QFont::Condensed);
    const QString text = QStringLiteral("The quick brown fox, 文字。");
    for (const QFont &font : {ToQFont(TFont()), ToQFont(italic), stretched, condensed}) {
        const QFont own = UnsharedFont(font);
        EXPECT_FALSE(own.isCopyOf(font)) << font.toString().toStdString();
        EXPECT_EQ(own, font) << font.toString().toStdString();
        EXPECT_EQ(own.resolveMask(), font.resolveMask()) << font.toString().toStdString();
        EXPECT_EQ(QFontMetricsF(own).horizontalAdvance(text),
                  QFontMetricsF(font).horizontalAdvance(text));
    }
}

} // namespace
