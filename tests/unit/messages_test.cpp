/*
 * Pins down the text users read or copy from error reports and message boxes: the closing full
 * stop, the path inside an open error, and the clipboard form of a box.
 */
#include "core/Exceptions.h"
#include "widgets/MessageBox.h"

#include <gtest/gtest.h>

// The last byte decides: a stop is added only when it sorts above '.' (0x2E). So 'x' gains one,
// while a space (0x20) does not. Bytes compare as unsigned, or 0x94 would count as negative.
TEST(ErrorReport, AddsAFullStopAfterBytesThatSortAfterIt)
{
    EXPECT_EQ(MessageForReport("Cannot open file /tmp/x"), "Cannot open file /tmp/x.");
    EXPECT_EQ(MessageForReport("Text exceeds memo capacity"), "Text exceeds memo capacity.");
    EXPECT_EQ(MessageForReport("ends with a stop."), "ends with a stop.");
    EXPECT_EQ(MessageForReport("ends with a dash-"), "ends with a dash-"); // '-' < '.'
    EXPECT_EQ(MessageForReport("ends with a space "), "ends with a space ");
    EXPECT_EQ(MessageForReport("/path/"), "/path/.");             // '/' > '.'
    EXPECT_EQ(MessageForReport("\xe6\xaa\x94"), "\xe6\xaa\x94."); // a byte above 0x7F
    EXPECT_EQ(MessageForReport(""), "");
}

TEST(ErrorReport, OpenErrorCarriesThePathAsData)
{
    EXPECT_EQ(EFOpenError("/tmp/100%s %n.txt").Message(), "Cannot open file /tmp/100%s %n.txt");
}

TEST(MessageBoxCopy, CaptionTextAndButtonsBetweenRules)
{
    EXPECT_EQ(MessageBoxClipboardText("Confirm", "Quit?", {"&Yes", "&No"}).toStdString(),
              "---------------------------\nConfirm\n---------------------------\nQuit?\n"
              "---------------------------\nYes   No\n---------------------------\n");
}
