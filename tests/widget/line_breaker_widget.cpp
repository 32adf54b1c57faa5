#include "textbox/LineBreaker.h"
#include "widgets/Font.h"
#include "widgets/QtBridge.h"

#include <QTextLayout>

#include <gtest/gtest.h>

#include <random>

namespace {

std::vector<qsizetype> WholeLayoutStarts(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(80);
    layout.setTextOption(option);
    std::vector<qsizetype> starts;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        starts.push_back(line.textStart());
    }
    layout.endLayout();
    return starts;
}

std::vector<qsizetype> BreakerStarts(const QString &text, const QFont &font, qreal width)
{
    const TLineBreaker breaker(font, width);
    std::vector<qsizetype> starts;
    TLineBreaker::TScript script = QChar::Script_Common;
    qsizetype at = 0;
    qsizetype previous = -1;
    for (;;) {
        starts.push_back(at);
        const std::optional<qsizetype> end = breaker.LineEnd(text, at, true, script, previous);
        previous = at;
        if (!end || *end >= text.size())
            break;
        at = *end;
    }
    return starts;
}

struct AlphabetCase
{
    const char *name;
    QString alphabet;
};

class LineBreakerTest : public testing::TestWithParam<AlphabetCase>
{
};

// Random texts at random widths break, line for line, where QTextLayout breaks them laid out
// whole: letters whose glyphs reach past their advance, punctuation, digits, CJK with its
// punctuation, spaces of both widths, and the characters left to QTextLayout itself.
TEST_P(LineBreakerTest, BreaksWhereTheTextLayoutBreaks)
{
    const QFont font = ToQFont(TFont());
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

INSTANTIATE_TEST_SUITE_P(
    Alphabets, LineBreakerTest,
    testing::Values(
        AlphabetCase{"Letters",
                     QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")},
        AlphabetCase{"WordsAndPunctuation",
                     QStringLiteral("abcdefghij klmnopqrstuvwxyz ABCDEFGH IJKLMNOPQRSTUVWXYZ "
                                    ".,;:!?'\"TKLVWAy-/()#$%&*+<=>@[\\]^_`{|}~")},
        AlphabetCase{"Digits", QStringLiteral("abc 0123456789 .,;:$%-+/()")},
        AlphabetCase{"ChineseAndPunctuation",
                     QStringLiteral("文字開啟中國語言，。「」、；：？！（）《》…— 　ーあアKkf")},
        AlphabetCase{"LeftToTheTextLayout",
                     QStringLiteral("ab c\tdé\u0301f שלום مرحبا 한국어\u00ad\u200bxy")}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

// Texts random letters seldom make, at every width from narrow to wide: runs of spaces wider
// than a line, characters beyond the basic plane (each two UTF-16 units), long runs of digits.
TEST(LineBreakerTexts, RareTextsBreakWhereTheTextLayoutBreaks)
{
    const QFont font = ToQFont(TFont());
    const QString texts[] = {
        QStringLiteral("a") + QString(40, u' ') + QStringLiteral("b c") + QString(90, u' ') + "d",
        QStringLiteral("𠀀字😀 ab𠀁 𠀂𠀃𠀄𠀅 cd 😀😀😀😀 e").repeated(3),
        QStringLiteral("12345678901234567890123456789012345678901234567890 x 1.5 ").repeated(3),
        QString(30, QChar(0x3000)) + QStringLiteral("文字") + QString(30, QChar(0x3000)),
    };
    for (const QString &text : texts)
        for (qreal width = 20; width < 240; width += 3)
            ASSERT_EQ(BreakerStarts(text, font, width), WholeLayoutStarts(text, font, width))
                << "width " << width << ": " << text.toStdString();
}

} // namespace
