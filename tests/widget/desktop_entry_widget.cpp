#include <QFileInfo>
#include <QGuiApplication>
#include <gtest/gtest.h>

// Wayland shells find a window's desktop entry, and so its name and icon, by the application id:
// it must be the entry's file name.
TEST(DesktopEntryTest, ApplicationIdNamesTheDesktopEntry)
{
    const QString entry = QStringLiteral(PROJECT1_SOURCE_DIR "/desktop/") +
                          QGuiApplication::desktopFileName() + QStringLiteral(".desktop");
    EXPECT_TRUE(QFileInfo(entry).isFile()) << entry.toStdString();
}
