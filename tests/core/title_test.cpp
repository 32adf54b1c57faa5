#include "core/AppTitle.h"

#include <gtest/gtest.h>

struct TitleCase
{
    const char *fileName;
    const char *title;
};

class TitleTest : public testing::TestWithParam<TitleCase>
{
};

TEST_P(TitleTest, FromExecutableFileName)
{
    EXPECT_EQ(TitleFromFileName(GetParam().fileName), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    FileNames, TitleTest,
    testing::Values(TitleCase{"/usr/bin/PROJECT1.EXE", "Project1"},
                    TitleCase{"/opt/app/Project1", "Project1"},
                    TitleCase{"/home/a.b/my.app.exe", "my"}, // only the last path part counts
                    TitleCase{"relative/project1", "project1"},
                    TitleCase{"/x/ÄBÇ.exe", "Äbç"}, // whole characters, first kept
                    TitleCase{"/x/ÉCRAN", "Écran"}, TitleCase{"/x/開啟AB", "開啟ab"},
                    TitleCase{"/x/.hidden", ""}, TitleCase{"NoPath", "Nopath"}));
