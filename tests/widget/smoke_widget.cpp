/*
 * Checks that the window the fixture opens is titled Form1.
 */
#include "FormFixture.h"

TEST_F(FormTest, OpensWithTheLayoutCaption)
{
    EXPECT_EQ(Window()->windowTitle(), QStringLiteral("Form1"));
}
