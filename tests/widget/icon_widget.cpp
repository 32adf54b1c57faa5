#include <QColor>
#include <QImage>
#include <QSet>
#include <QString>
#include <gtest/gtest.h>

// The icon's pictures for the small sizes are drawn on the pixel grid: every pixel is a colour of
// the drawing, fully opaque, or fully transparent. One scaled from a larger drawing has soft
// edges, blends of its colours.
namespace {

struct IconCase
{
    const char *Resource;
    int Size;
};

class IconTest : public testing::TestWithParam<IconCase>
{
};

TEST_P(IconTest, EveryPixelIsAColourOfTheDrawingOrNone)
{
    const QSet<QRgb> drawing = {qRgb(0, 0, 0),       qRgb(255, 255, 255), qRgb(192, 192, 192),
                                qRgb(128, 128, 128), qRgb(0, 0, 128),     qRgb(0, 0, 255),
                                qRgb(255, 0, 0),     qRgb(255, 255, 0)};
    const QImage icon =
        QImage(QString::fromLatin1(GetParam().Resource)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(icon.size(), QSize(GetParam().Size, GetParam().Size));
    int soft = 0;
    int opaque = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb pixel = icon.pixel(x, y);
            if (qAlpha(pixel) == 255 &&
                drawing.contains(qRgb(qRed(pixel), qGreen(pixel), qBlue(pixel))))
                ++opaque;
            else if (qAlpha(pixel) != 0)
                ++soft;
        }
    EXPECT_EQ(soft, 0) << "pixels neither of the drawing nor transparent";
    EXPECT_GT(opaque, icon.width() * icon.height() / 2);
}

INSTANTIATE_TEST_SUITE_P(DrawnSizes, IconTest,
                         testing::Values(IconCase{":/icons/16x16.png", 16},
                                         IconCase{":/icons/24x24.png", 24},
                                         IconCase{":/MAINICON", 32},
                                         IconCase{":/icons/48x48.png", 48}));

} // namespace
