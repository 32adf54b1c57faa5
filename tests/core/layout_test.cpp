#include "core/Colors.h"
#include "core/Exceptions.h"
#include "core/Layout.h"
#include "core/PropertyValues.h"

#include <gtest/gtest.h>

TEST(LayoutReader, ReadsObjectsPropertiesAndValues)
{
    TLayoutObject form = ParseLayout("# comment\n"
                                     "Form1: TForm1 {\n"
                                     "  Left = -264  # after a value\n"
                                     "  Caption = \"say \"\"hi\"\"\"\n"
                                     "  Color = clBtnFace\n"
                                     "  Font.Style = [fsBold, fsItalic]\n"
                                     "  Empty = []\n"
                                     "  Memo1: TMemo { Top = 8 }\n"
                                     "}\n");
    EXPECT_EQ(form.Name, "Form1");
    EXPECT_EQ(form.ClassName, "TForm1");
    ASSERT_EQ(form.Properties.size(), 5u);
    EXPECT_EQ(IntegerValue(form.Properties[0]), -264);
    EXPECT_EQ(StringValue(form.Properties[1]), "say \"hi\"");
    EXPECT_EQ(IdentifierValue(form.Properties[2]), "clBtnFace");
    EXPECT_EQ(form.Properties[3].Name, "Font.Style");
    EXPECT_EQ(SetValue(form.Properties[3]), (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_TRUE(SetValue(form.Properties[4]).empty());
    EXPECT_EQ(form.Properties[4].Line, 7);
    ASSERT_EQ(form.Children.size(), 1u);
    EXPECT_EQ(form.Children[0].Name, "Memo1");
    EXPECT_EQ(form.Children[0].Line, 8);
    EXPECT_EQ(IntegerValue(form.Children[0].Properties[0]), 8);
}

TEST(LayoutReader, KeepsDoubleByteStringsWhole)
{
    // Code page 950 text whose second bytes include "\" (0x5C) and "|" (0x7C).
    const std::string caption = "\xb3\x5c\xa5\x7c(&O)";
    TLayoutObject form = ParseLayout("F: TF { Caption = \"" + caption + "\" }");
    EXPECT_EQ(StringValue(form.Properties[0]), caption);
}

struct BadLayout
{
    const char *text;
    const char *message;
};

class LayoutErrorTest : public testing::TestWithParam<BadLayout>
{
};

TEST_P(LayoutErrorTest, FailsNamingTheLine)
{
    try {
        ParseLayout(GetParam().text);
        FAIL() << "accepted: " << GetParam().text;
    } catch (const ELayoutError &error) {
        EXPECT_EQ(error.Message(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LayoutErrorTest,
    testing::Values(
        BadLayout{"", "layout data, line 1: expected an object name"},
        BadLayout{"F: TF {\n Left = 1\n", "layout data, line 3: missing \"}\" for F"},
        BadLayout{"F TF {}", "layout data, line 1: expected \":\" after the object name"},
        BadLayout{"F: TF {\n Caption = \"open\n}", "layout data, line 2: unterminated string"},
        BadLayout{"F: TF { Left = 99999999999 }", "layout data, line 1: number out of range"},
        BadLayout{"F: TF { Left = 12px }", "layout data, line 1: expected a number"},
        BadLayout{"F: TF { Left = 0x }", "layout data, line 1: expected a digit"},
        BadLayout{"F: TF { Left = 0xFG }", "layout data, line 1: expected a number"},
        BadLayout{"F: TF { Left = 0x80000000 }", "layout data, line 1: number out of range"},
        BadLayout{"F: TF { Left 1 }", "layout data, line 1: expected \"=\" or \":\" after Left"},
        BadLayout{"F: TF { S = [a b] }", "layout data, line 1: expected \",\" or \"]\" in a set"},
        BadLayout{"F: TF {}\nG: TG {}", "layout data, line 2: text after the end of the "
                                        "outermost object"}));

TEST(LayoutReader, ReadsHexadecimalNumbers)
{
    TLayoutObject form = ParseLayout("F: TF { A = 0x1f B = 0X1F C = -0x10 D = 0x7FFFFFFF }");
    ASSERT_EQ(form.Properties.size(), 4u);
    EXPECT_EQ(IntegerValue(form.Properties[0]), 31);
    EXPECT_EQ(IntegerValue(form.Properties[1]), 31);
    EXPECT_EQ(IntegerValue(form.Properties[2]), -16);
    EXPECT_EQ(IntegerValue(form.Properties[3]), 0x7FFFFFFF);
}

struct ColorCase
{
    const char *value;
    TColor color;
};

class ColorValueTest : public testing::TestWithParam<ColorCase>
{
};

TEST_P(ColorValueTest, TakesNamesAndNumbersBlueGreenRed)
{
    TLayoutObject form = ParseLayout(std::string("F: TF { Color = ") + GetParam().value + " }");
    EXPECT_EQ(ColorValue(form.Properties[0]), GetParam().color);
}

INSTANTIATE_TEST_SUITE_P(Colors, ColorValueTest,
                         testing::Values(ColorCase{"0x00FF00", RGB(0, 255, 0)},
                                         ColorCase{"0x0000FF", RGB(255, 0, 0)},
                                         ColorCase{"0x123456", RGB(0x56, 0x34, 0x12)},
                                         ColorCase{"255", RGB(255, 0, 0)}, ColorCase{"0", clBlack},
                                         ColorCase{"clBtnFace", clBtnFace}));

TEST(LayoutReader, RefusesColourNumbersBeyondTwentyFourBits)
{
    for (const char *value : {"0x1000000", "-1"}) {
        TLayoutObject form = ParseLayout(std::string("F: TF {\n Color = ") + value + " }");
        try {
            ColorValue(form.Properties[0]);
            FAIL() << "accepted " << value;
        } catch (const ELayoutError &error) {
            EXPECT_EQ(error.Message(),
                      "layout data, line 2: Color takes a colour name or a number 0x00BBGGRR");
        }
    }
}

TEST(LayoutReader, RefusesDeepNesting)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "A: T {";
    EXPECT_THROW(ParseLayout(text), ELayoutError);
}

TEST(LayoutReader, TypedReadsNameTheProperty)
{
    TLayoutObject form = ParseLayout("F: TF {\n Left = \"ten\"\n Ctl3D = maybe }");
    try {
        IntegerValue(form.Properties[0]);
        FAIL();
    } catch (const ELayoutError &error) {
        EXPECT_EQ(error.Message(), "layout data, line 2: Left takes a number");
    }
    EXPECT_THROW(BooleanValue(form.Properties[1]), ELayoutError);
}
