#include "XServer.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

// The harness itself: the tests run on X, and xclip on the same display reads what it offers.
TEST(XHarnessTest, XclipOffersAndReadsOnTheTestsDisplay)
{
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    const QByteArray bytes = "line one\nline two \xE4\xB8\xAD";
    const TXclipOffer offer(bytes);
    ASSERT_TRUE(offer.WaitOffered());
    EXPECT_TRUE(XclipTargets().contains("UTF8_STRING"));
    EXPECT_EQ(XclipRead(), bytes);
}
