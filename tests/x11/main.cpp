#include "XServer.h"
#include "components/Application.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

// The tests that need a real X display: the clipboard as other programs on it see it. They start
// an X server of their own, so they run the same with or without a display on the machine.
int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests, as the build does, needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const TXServer server;
    if (server.Display().isEmpty()) {
        fprintf(stderr, "could not start Xvfb\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QStandardPaths::setTestModeEnabled(true);
    Application->Initialize(argc, argv);
    return RUN_ALL_TESTS();
}
