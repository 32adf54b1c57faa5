#include "core/Scaling.h"
#include "filedialog/FileDialog.h"
#include "support/FormFixture.h"
#include "widgets/ProgressDialog.h"

#include <QFontMetrics>
#include <QLabel>

#include <string>

// The windows on a denser screen: the form's outer place and size stay the stored screen pixels,
// its font grows with the density and its controls with the font; the progress window's room grows
// with its font. ctest runs these at 96, 120, 144 and 192 dots per inch (QT_FONT_DPI).
namespace {

int ScreenDensity()
{
    const int forced = qEnvironmentVariableIntValue("QT_FONT_DPI");
    return forced > 0 ? forced : 96;
}

// A widget's place in screen pixels, where the toolkit counts in larger ones; as text, so that a
// failure shows it.
std::string InScreenPixels(const QRect &Rect, qreal Ratio)
{
    return std::to_string(qRound(Rect.x() * Ratio)) + ',' +
           std::to_string(qRound(Rect.y() * Ratio)) + ' ' +
           std::to_string(qRound(Rect.width() * Ratio)) + 'x' +
           std::to_string(qRound(Rect.height() * Ratio));
}

std::string Place(const TBounds &Bounds)
{
    return std::to_string(Bounds.Left) + ',' + std::to_string(Bounds.Top) + ' ' +
           std::to_string(Bounds.Width) + 'x' + std::to_string(Bounds.Height);
}

// Each edge to the nearest pixel of a toolkit that scales the screen by a whole factor.
int OnGrid(int Edge, qreal Ratio)
{
    return qRound(qRound(Edge / Ratio) * Ratio);
}

} // namespace

using DensityTest = FormTest;

TEST_F(DensityTest, WindowKeepsItsStoredPlaceAndSize)
{
    const qreal ratio = Window()->devicePixelRatioF();
    const TBounds stored{264, 162, 259, 165};
    const int left = OnGrid(stored.Left, ratio);
    const int top = OnGrid(stored.Top, ratio);
    EXPECT_EQ(InScreenPixels(Window()->frameGeometry(), ratio),
              Place({left, top, OnGrid(stored.Left + stored.Width, ratio) - left,
                     OnGrid(stored.Top + stored.Height, ratio) - top}))
        << "at " << ScreenDensity() << " dpi";
}

// On a screen the toolkit scales by a whole factor it scales the controls by that factor instead,
// so ctest leaves this out at 192 dots per inch.
TEST_F(DensityTest, FontGrowsWithTheDensityAndControlsWithTheFont)
{
    const int fontPixels = MulDiv(11, ScreenDensity(), 96);
    EXPECT_EQ(Window()->font().pixelSize(), fontPixels);
    const int measured = QFontMetrics(Window()->font()).height();
    const struct
    {
        const char *Name;
        TBounds Stored;
    } controls[] = {{"Memo1", {16, 8, 185, 89}},
                    {"Button1", {24, 104, 75, 25}},
                    {"Button2", {120, 104, 75, 25}}};
    for (const auto &control : controls) {
        const QWidget *widget = Window()->findChild<QWidget *>(control.Name);
        ASSERT_NE(widget, nullptr) << control.Name;
        EXPECT_EQ(InScreenPixels(widget->geometry(), 1),
                  Place(ScaleBounds(control.Stored, measured, 13)))
            << control.Name << " at " << ScreenDensity() << " dpi";
    }
}

// The progress window's room for the file's name grows with its font.
TEST_F(DensityTest, ProgressWindowNamesAsMuchOfTheFile)
{
    const TProgressDialog dialog(LoadingTexts("notes.txt"), 1000, Window());
    EXPECT_EQ(dialog.findChild<QLabel *>("task")->minimumWidth(), MulDiv(360, ScreenDensity(), 96));
}

// The open dialog has room for as many names as at 96 dots per inch.
TEST_F(DensityTest, OpenDialogGrowsWithItsFont)
{
    const TFileDialog dialog(Window(), {{QStringLiteral("Text"), {QStringLiteral("*.txt")}}}, "",
                             "/");
    const qreal ratio = dialog.devicePixelRatioF();
    EXPECT_EQ(InScreenPixels(QRect(QPoint(), dialog.size()), ratio),
              Place({0, 0, OnGrid(MulDiv(620, ScreenDensity(), 96), ratio),
                     OnGrid(MulDiv(420, ScreenDensity(), 96), ratio)}))
        << "at " << ScreenDensity() << " dpi";
}
