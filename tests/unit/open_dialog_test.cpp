#include "components/DialogPlacement.h"
#include "components/OpenDialog.h"

#include <gtest/gtest.h>

TEST(OpenDialogFilter, EntriesAndTheirPatterns)
{
    using Entries = std::vector<TFilterEntry>;
    EXPECT_EQ(ParseFilter("\xaf\xc2\xa4\xe5\xa6\x72\xc0\xc9|*.txt;"),
              (Entries{{"\xaf\xc2\xa4\xe5\xa6\x72\xc0\xc9", {"*.txt"}}}));
    EXPECT_EQ(ParseFilter("Text|*.txt;*.log|All|*"),
              (Entries{{"Text", {"*.txt", "*.log"}}, {"All", {"*"}}}));
    EXPECT_EQ(ParseFilter("Alone"), (Entries{{"Alone", {}}}));
    EXPECT_EQ(ParseFilter(""), Entries{});
}

TEST(DialogPlacement, CentredWithAThirdOfTheFreeHeightAbove)
{
    EXPECT_EQ(DialogPlace({0, 0, 1024, 768}, 624, 408), (TBounds{200, 120, 624, 408}));
    // A monitor to the right, below a panel.
    EXPECT_EQ(DialogPlace({1920, 30, 1280, 994}, 400, 301), (TBounds{2360, 261, 400, 301}));
    EXPECT_EQ(DialogPlace({0, 30, 800, 570}, 900, 700), (TBounds{0, 30, 900, 700}));
}
