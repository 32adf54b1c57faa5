#include "core/Scaling.h"

#include <gtest/gtest.h>

TEST(Scaling, MulDivRoundsToNearest)
{
    EXPECT_EQ(MulDiv(10, 16, 13), 12); // 12.31
    EXPECT_EQ(MulDiv(13, 1, 2), 7);    // halves away from zero
    EXPECT_EQ(MulDiv(-13, 1, 2), -7);
    EXPECT_EQ(MulDiv(-11, 120, 96), -14); // -13.75
    EXPECT_EQ(MulDiv(5, 0, 3), 0);
}

TEST(Scaling, FontHeightFollowsTheScreenDensity)
{
    EXPECT_EQ(ScaleFontHeight(-11, 96), -11);
    EXPECT_EQ(ScaleFontHeight(-11, 120), -14);
    EXPECT_EQ(ScaleFontHeight(-11, 144), -17); // -16.5
    EXPECT_EQ(ScaleFontHeight(-11, 192), -22);
}

TEST(Scaling, ControlsScaleByTheirEdges)
{
    const TBounds memo{16, 8, 185, 89};
    EXPECT_EQ(ScaleBounds(memo, 13, 13), memo);
    // 16 px text: left 19.69 -> 20, right 247.38 -> 247, so the width is 227, not 185 * 16/13.
    EXPECT_EQ(ScaleBounds(memo, 16, 13), (TBounds{20, 10, 227, 109}));
    EXPECT_EQ(ScaleBounds(TBounds{24, 104, 75, 25}, 16, 13), (TBounds{30, 128, 92, 31}));
    EXPECT_EQ(ScaleBounds(TBounds{120, 104, 75, 25}, 10, 13), (TBounds{92, 80, 58, 19}));
}
