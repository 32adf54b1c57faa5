// The line breaker's quick loops (letters inside a word, ideographs inside a line, places far
// from any digit) against QTextLayout laid out whole, where they could part from the careful
// path: at the edge of a line, where the stretch known to be far from digits ends, next to
// another script, and where a glyph reaches past its advance.
#include "BreakerLines.h"
#include "textbox/LineBreaker.h"
#include "widgets/Font.h"
#include "widgets/QtBridge.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

void ExpectSameLines(const QString &text, qreal from, qreal to, qreal step)
{
    const QFont font = ToQFont(TFont());
    for (qreal width = from; width < to; width += step)
        ASSERT_EQ(BreakerStarts(text, font, width), WholeLayoutStarts(text, font, width))
            << "width " << width << ": " << text.toStdString();
}

// Fixed texts at widths a fraction of a pixel apart: words longer than a line and than the
// stretch the digits are looked for in at once, a digit just before and just after such a
// stretch, ideographs against Latin, kana and CJK punctuation, and letters whose glyphs reach
// past their advance at the edge.
TEST(FastFitTexts, QuickLoopsBreakWhereTheTextLayoutBreaks)
{
    const QString longWord = QStringLiteral("abcdefghijklmnopqrstuvwxyz").repeated(4);
    const QString han = QStringLiteral("文字開啟中國語言");
    const QString texts[] = {
        longWord + u' ' + longWord + u' ' + longWord,
        longWord + QStringLiteral("1") + longWord + QStringLiteral(" (2)") + longWord,
        QStringLiteral("x%") + QString(60, u'a') + QStringLiteral(" $(1) ") + QString(70, u'b') +
            QStringLiteral("-2 c") + QString(66, u'd') + QStringLiteral(".3"),
        han.repeated(6) + QStringLiteral("abc") + han.repeated(4) + QStringLiteral("f/") +
            han.repeated(3),
        han.repeated(3) + QStringLiteral("ひらがなカタカナ") + han + QStringLiteral("，。「") +
            han + QStringLiteral("」、") + han.repeated(2),
        han.repeated(5) + QStringLiteral("1") + han.repeated(5) + QStringLiteral("２３") +
            han.repeated(9) + QStringLiteral("4%"),
        QStringLiteral("ffff rrrr ////ffff jjjj fr/fr/ ffrr// yyyy ") + QString(40, u'f') +
            QStringLiteral(" wr/Abcдеж αβγ/f"),
        QStringLiteral("abc文字abc文字αβγ文字abc").repeated(8),
        // Controls and letters next to ASCII's printable characters, among words: after spaces,
        // after bars, with no letter past n.
        longWord + QStringLiteral(" ab\u007Fcd ef\u0085gh ") + longWord +
            QStringLiteral(" x\u008Dy ") + longWord + QStringLiteral(" café naïve ") + longWord,
        QStringLiteral("abcd|ef\u0085gh|ij|klm\u0090n|").repeated(12),
        QStringLiteral("abc defg\u001Bhi jk\u0010lmn ").repeated(12),
        // Ideographs with their closing and opening punctuation, full-width spaces, ASCII words
        // right before and after a run, Korean, as wide but left to the text layout, half-width
        // kana, half as wide, and full-width digits among ASCII words.
        QStringLiteral("文字開啟，中國「語言」文字、開啟。中國語言（文字）《開啟》…中國語言——文字")
            .repeated(4),
        (han + QStringLiteral("　") + han.repeated(2) + QStringLiteral("　　") + han +
         QStringLiteral("。　「") + han + QStringLiteral("」　"))
            .repeated(3),
        QStringLiteral("中國語言한국어文字開啟 한국어 텍스트입니다，文字「한글」").repeated(6),
        QStringLiteral("中國語ｱｲｳｴｵ文字開啟ｶｷｸ中國 ｻｼｽ，文字").repeated(6),
        QStringLiteral("한국어 텍스트입니다 한국어 문장은 띄어쓰기를 합니다 ").repeated(6),
        QStringLiteral("abc ２３４５ de $６７ (８９)% fg ０１,２ ").repeated(8),
        QStringLiteral(
            "word文字開啟中國語言 the中國語言文字開啟 abc，文字 fox。「quick」brown（中）")
            .repeated(4),
        // Digits of every value among words, where the break beside a sign decides by them.
        (longWord + QStringLiteral(" x$(7) ") + longWord + QStringLiteral(" $-9 (5)%") + longWord +
         QStringLiteral(" 8/a 6,b"))
            .repeated(2),
    };
    for (const QString &text : texts)
        ExpectSameLines(text, 30, 260, 0.625);
}

// A line whose first characters come exactly to the width: eight, added up at once, with the
// ninth a digit or a character past ASCII; a run of ideographs that ends there, before closing
// punctuation, after opening punctuation, before a full-width space or an ASCII word; the same a
// few characters into a run of eight; and a word that ends at the edge among the last few
// characters of a paragraph, too few to add up at once.
TEST(FastFitTexts, AnEdgeRightAfterACharacter)
{
    struct TCase
    {
        QString Text;
        qsizetype Fits; // characters up to the edge
    };
    const TCase cases[] = {
        {QStringLiteral("ab cdefg1 hij klm nop"), 8},
        {QStringLiteral("abcd efg\u00E9 hij klm nop"), 8},
        {QStringLiteral("中國語言文字開啟，中文字開"), 8},
        {QStringLiteral("中國語言文字開「啟中文字開"), 8},
        {QStringLiteral("中國語言文字開啟　中文字開"), 8},
        {QStringLiteral("中國語言文字開啟abc中文"), 8},
        {QStringLiteral("abc 文字開啟中國語言文字"), 8},
        {QStringLiteral("中國語」文字開啟中國語言"), 3},
        {QStringLiteral("中國語「文字開啟中國語言"), 4},
        {QStringLiteral("中國語　　文字開啟中國語言"), 4},
        {QStringLiteral("中國語字word開啟中國語言"), 4},
        {QStringLiteral("word中國語言 開啟中國語言"), 5},
        {QStringLiteral("abcdefghij kl mn"), 13},
        {QStringLiteral("中國語言文字開啟中國語言 文字"), 12},
    };
    const QFont font = ToQFont(TFont());
    const QFontMetricsF metrics(font);
    for (const TCase &c : cases) {
        // In 64ths of a pixel, as the breaker adds advances up.
        std::int64_t sum = 0;
        for (qsizetype i = 0; i < c.Fits; ++i)
            sum += std::lround(metrics.horizontalAdvance(c.Text[i]) * 64);
        const qreal width = qreal(sum) / 64;
        ASSERT_EQ(BreakerStarts(c.Text, font, width), WholeLayoutStarts(c.Text, font, width))
            << c.Text.toStdString();
    }
}

// A paragraph of a million characters whose first line holds a digit, in ASCII and in Chinese:
// its first line ends where QTextLayout ends it, however far the characters the quick way takes
// go on after it.
TEST(FastFitTexts, ALongParagraphEndsItsFirstLineAtTheEdge)
{
    const QFont font = ToQFont(TFont());
    for (const QString &unit : {QStringLiteral("abc "), QStringLiteral("文字開啟")}) {
        const QString text = QStringLiteral("x1 ") + unit.repeated(250000);
        TLineBreaker::TScript script = QChar::Script_Common;
        const std::optional<qsizetype> end = TLineBreaker(font, 200).LineEnd(text, 0, true, script);
        ASSERT_TRUE(end);
        EXPECT_EQ(*end, WholeLayoutStarts(text.first(400), font, 200)[1]) << unit.toStdString();
    }
}

// Random texts of long words, ideograph runs, digits, punctuation and spaces, mixed so that the
// quick loops start and stop at every kind of neighbour.
TEST(FastFitTexts, RandomMixesBreakWhereTheTextLayoutBreaks)
{
    const QStringList pieces = {QStringLiteral("ffrrjj"),
                                QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmnop"),
                                QStringLiteral("word"),
                                QStringLiteral("文字開啟"),
                                QStringLiteral("中國語言文字開啟中國語言文字"),
                                QStringLiteral("，"),
                                QStringLiteral("。「"),
                                QStringLiteral("1"),
                                QStringLiteral("２"),
                                QStringLiteral(" "),
                                QStringLiteral("  "),
                                QStringLiteral("　"),
                                QStringLiteral("(/"),
                                QStringLiteral("$-%"),
                                QStringLiteral("αβγ"),
                                QStringLiteral("ひら")};
    const QFont font = ToQFont(TFont());
    std::minstd_rand random(17);
    for (int trial = 0; trial < 600; ++trial) {
        QString text;
        const int count = 1 + int(random() % 24);
        for (int i = 0; i < count; ++i)
            text += pieces[qsizetype(random() % std::uint32_t(pieces.size()))];
        const qreal width = 24 + qreal(random() % 240) + qreal(random() % 8) / 8;
        ASSERT_EQ(BreakerStarts(text, font, width), WholeLayoutStarts(text, font, width))
            << "width " << width << ": " << text.toStdString();
    }
}

} // namespace
