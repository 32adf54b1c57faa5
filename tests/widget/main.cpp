#include "components/Application.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    Application->Initialize(argc, argv);
    return RUN_ALL_TESTS();
}
