#include "support/TextBoxes.h"

#include <QCoreApplication>

namespace {

// A paragraph of Length characters made of Unit over and over.
struct ParagraphCase
{
    const char *name;
    QString unit;
    qsizetype length;
};

QString Paragraph(const ParagraphCase &c)
{
    QString text;
    while (text.size() < c.length)
        text += c.unit;
    text.truncate(c.length);
    return text;
}

class ParagraphTest : public TextViewTest, public testing::WithParamInterface<ParagraphCase>
{
protected:
    void SetUp() override
    {
        TextViewTest::SetUp();
        for (QWidget *box : Boxes())
            SetText(box, Paragraph(GetParam()) + QStringLiteral("\nnext"));
        QCoreApplication::processEvents();
    }
};

// Lines break where the toolkit's text edit breaks them, however long the paragraph: the view
// lays out a few kilobytes at a time from line starts it knows.
TEST_P(ParagraphTest, BreaksEveryLineWhereTheTextEditDoes)
{
    const QStringList lines = LinesOf(view_.get());
    const QStringList expected = LinesOf(old_.get());
    ASSERT_EQ(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

// The caret keys take the caret through the paragraph the way they take it through the text
// edit's: each line's end, start and the line below, down to the end and back up.
TEST_P(ParagraphTest, TheCaretWalksItsLinesAsInTheTextEdit)
{
    const auto walk = [](QWidget *box) {
        std::vector<qsizetype> stops;
        const auto step = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(box, key, modifiers);
            stops.push_back(CaretOf(box));
        };
        step(Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 400 && stops.back() < 16000; ++i) {
            step(Qt::Key_End);
            step(Qt::Key_Home);
            step(Qt::Key_End, Qt::ShiftModifier);
            step(Qt::Key_Right);
            step(Qt::Key_Left);
            step(Qt::Key_Down);
        }
        for (int i = 0; i < 40; ++i)
            step(Qt::Key_Up);
        return stops;
    };
    std::vector<qsizetype> expected;
    std::vector<qsizetype> walked;
    Run([&](QWidget *box) { (box == view_.get() ? walked : expected) = walk(box); });
    ASSERT_EQ(walked.size(), expected.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
        if (walked[i] != expected[i]) {
            std::string context;
            for (std::size_t k = i >= 8 ? i - 8 : 0; k <= i; ++k)
                context += std::to_string(walked[k]) + "/" + std::to_string(expected[k]) + " ";
            const QString text = Paragraph(GetParam());
            ADD_FAILURE() << "step " << i << ": " << context << " text there: ["
                          << text.mid(expected[i] - 10, 20).toStdString() << "]";
            return;
        }
    }
}

// Left and Right step over one character, also where the view's stored line starts are, every
// few kilobytes.
TEST_P(ParagraphTest, TheArrowsStepOverOneCharacterAtATime)
{
    std::vector<qsizetype> expected;
    std::vector<qsizetype> walked;
    Run([&](QWidget *box) {
        auto &stops = box == view_.get() ? walked : expected;
        QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 5000; ++i) {
            QTest::keyClick(box, Qt::Key_Right);
            stops.push_back(CaretOf(box));
        }
        for (int i = 0; i < 300; ++i) {
            QTest::keyClick(box, Qt::Key_Left);
            stops.push_back(CaretOf(box));
        }
    });
    EXPECT_EQ(walked, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, ParagraphTest,
    testing::Values(
        ParagraphCase{"OneCharacter", QStringLiteral("w"), 1},
        ParagraphCase{"Words", QStringLiteral("w0001 w0002 w0003 word "), 4218},
        ParagraphCase{"ManyWords", QStringLiteral("the quick, brown fox; "), 13000},
        ParagraphCase{"NoSpaces", QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 12500},
        ParagraphCase{"Chinese", QStringLiteral("中文字的一行，「文字」沒有空白。"), 4500},
        ParagraphCase{"ChineseAndDigits", QStringLiteral("民國 85年7月1日，第3版。"), 4400},
        ParagraphCase{"Tabs", QStringLiteral("a\tbc\tdef\tword word\t"), 9000},
        ParagraphCase{"SpacesAtTheEdge", QStringLiteral("word     "), 9000},
        ParagraphCase{"LongWordsAndHyphens",
                      QStringLiteral("supercalifragilistic-expialidocious-and-more "), 9000}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

} // namespace
