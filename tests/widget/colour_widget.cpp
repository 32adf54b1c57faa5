#include "support/FormFixture.h"

#include "widgets/DialogPlacement.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

const QColor red(255, 0, 0);
const QColor green(0, 128, 0);
const QColor blue(0, 0, 255);

QPushButton *DialogButton(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    return dialog->findChild<QDialogButtonBox *>()->button(which);
}

// Picks Colour in the colour dialog as a user would, and adds it to the custom colours.
void PickAndAdd(QColorDialog *dialog, const QColor &colour)
{
    // The colour must be current before the click, because the button adds whatever colour the
    // dialog has at that moment.
    dialog->setCurrentColor(colour);
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("&Add to Custom Colors"))
            button->click();
}

// The toolkit keeps these colours for the whole process, not for one dialog, so a snapshot is
// needed to tell whether a dialog left them changed.
std::vector<QColor> ToolkitCustomColors()
{
    std::vector<QColor> colours;
    colours.reserve(size_t(QColorDialog::customCount()));
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        colours.push_back(QColorDialog::customColor(i));
    return colours;
}

// The box as drawn, without its caret: the caret inverts what is under it, whatever the colour.
QImage Drawn(TTextView *memo)
{
    const int caret = memo->CursorWidth();
    // Width 0 hides the caret, and the events are run so that the change takes effect before the
    // grab. The old width is put back afterwards, so the memo goes on as before.
    memo->SetCursorWidth(0);
    QCoreApplication::processEvents();
    QImage image = memo->grab(memo->contentsRect()).toImage();
    memo->SetCursorWidth(caret);
    return image;
}

// True when every pixel of the box's text area is its background or a blend of the background
// with Colour (the edges of antialiased glyphs), and some text is drawn at all.
testing::AssertionResult TextDrawnIn(TTextView *memo, const QColor &colour)
{
    const QImage image = Drawn(memo);
    const QColor back = memo->palette().color(QPalette::Base);
    bool drawn = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel == back)
                continue;
            // The share of Colour in the blend, from the channel that tells the two apart most.
            const int channels[3][3] = {{back.red(), colour.red(), pixel.red()},
                                        {back.green(), colour.green(), pixel.green()},
                                        {back.blue(), colour.blue(), pixel.blue()}};
            // Colour must differ from the background in at least one channel, or the division
            // below has a zero divisor.
            const int *widest = channels[0];
            for (const int *channel : channels)
                if (std::abs(channel[1] - channel[0]) > std::abs(widest[1] - widest[0]))
                    widest = channel;
            // For red on white the red channel stays at 255, so green is the widest, going from
            // 255 to 0. A pixel (255, 128, 128) gives (128 - 255) / (0 - 255), a share of about
            // 0.5.
            const double share = double(widest[2] - widest[0]) / (widest[1] - widest[0]);
            // Each channel must fit the same share, give or take 3 for rounding. A black pixel,
            // checked for green (0, 128, 0) on white, has share 1 by its red channel; its green
            // should then be 128 but is 0, so it fails.
            for (const int *channel : channels)
                if (std::abs(channel[0] + share * (channel[1] - channel[0]) - channel[2]) > 3)
                    return testing::AssertionFailure()
                           << "pixel " << x << "," << y << " is " << pixel.name().toStdString();
            // Faint edges alone do not count as text: at least one pixel must be more than half
            // Colour.
            drawn = drawn || share > 0.5;
        }
    if (!drawn)
        return testing::AssertionFailure() << "no text drawn";
    return testing::AssertionSuccess();
}

// What the colour dialog showed when it opened.
struct Opened
{
    QColor preselected;
    std::vector<QColor> customColors;
    QPoint place;
    // The outer size, window frame included, as the expected place is worked out from it.
    QSize size;
};

class ColourTest : public FormTest
{
protected:
    // Presses Button2; Answer acts in the colour dialog and must close it.
    Opened RunColourDialog(std::function<void(QColorDialog *)> Answer)
    {
        Opened opened;
        WhenModalOpens([&](QWidget *modal) {
            auto *dialog = qobject_cast<QColorDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            // Recorded before Answer runs, since Answer may change the current colour and the
            // custom colours.
            opened = {dialog->currentColor(), ToolkitCustomColors(), dialog->pos(),
                      dialog->frameGeometry().size()};
            Answer(dialog);
        });
        // Blocks until the dialog closes. The callback can therefore fill the local result by
        // reference, and it is complete when returned.
        Form1->Button2->Click();
        return opened;
    }

    void Confirm(const QColor &colour)
    {
        RunColourDialog([&](QColorDialog *dialog) {
            dialog->setCurrentColor(colour);
            DialogButton(dialog, QDialogButtonBox::Ok)->click();
        });
    }
};

} // namespace

TEST_F(ColourTest, ConfirmedColourDrawsAllTextNowAndLater)
{
    QTest::keyClicks(Memo(), "typed before");
    const QFont font = Memo()->font();
    const QColor background = Memo()->palette().color(QPalette::Base);
    // Shows that the text starts in the palette's colour, so finding red later is due to the
    // dialog.
    ASSERT_TRUE(TextDrawnIn(Memo(), QApplication::palette().color(QPalette::Text)));

    Opened first = RunColourDialog([](QColorDialog *dialog) {
        dialog->setCurrentColor(red);
        DialogButton(dialog, QDialogButtonBox::Ok)->click();
    });

    // The first time black, whatever colour the text has.
    EXPECT_EQ(first.preselected, QColor(Qt::black));
    const QRect free = Window()->screen()->availableGeometry();
    // The expected place comes from the screen's free area and the dialog's own outer size, so it
    // holds on a screen of any size.
    const TBounds place = DialogPlace({free.x(), free.y(), free.width(), free.height()},
                                      first.size.width(), first.size.height());
    EXPECT_EQ(first.place, QPoint(place.Left, place.Top));

    EXPECT_EQ(Form1->ColorDialog1->Color(), RGB(255, 0, 0));
    EXPECT_TRUE(TextDrawnIn(Memo(), red));
    EXPECT_EQ(Memo()->font(), font);
    EXPECT_EQ(Memo()->palette().color(QPalette::Base), background);

    // Text on a new line, typed after the dialog closed, must take the colour too, not just the
    // text present when it was confirmed.
    QTest::keyClick(Memo(), Qt::Key_Return);
    QTest::keyClicks(Memo(), "typed after");
    EXPECT_TRUE(TextDrawnIn(Memo(), red));

    QTemporaryDir dir;
    const QString path = dir.filePath("text.txt");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The line ends are mixed on purpose: the memo must give both back as a single line feed.
    // Closing the file writes out buffered data before the memo reads it.
    file.write("loaded\r\nlater\n");
    file.close();
    Form1->Memo1->Lines->LoadFromFile(QFile::encodeName(path).toStdString());
    ASSERT_EQ(Memo()->PlainText(), QStringLiteral("loaded\nlater\n"));
    EXPECT_TRUE(TextDrawnIn(Memo(), red));

    // The colour confirmed last comes preselected; confirming it again changes nothing visible.
    const QImage before = Drawn(Memo());
    Opened second =
        RunColourDialog([](QColorDialog *d) { DialogButton(d, QDialogButtonBox::Ok)->click(); });
    EXPECT_EQ(second.preselected, red);
    EXPECT_EQ(Drawn(Memo()), before);
}

struct LeaveCase
{
    const char *name;
    std::function<void(QColorDialog *)> leave;
};

class LeaveColourTest : public ColourTest, public testing::WithParamInterface<LeaveCase>
{
};

TEST_P(LeaveColourTest, ChangesNothing)
{
    QTest::keyClicks(Memo(), "typed");
    // Confirming green first gives the test a known colour that is neither the initial one nor the
    // red picked next, so a wrongly kept red would show.
    Confirm(green);
    const TColorDialog::TCustomColors customColors = Form1->ColorDialog1->CustomColors();
    const std::vector<QColor> toolkitColors = ToolkitCustomColors();

    RunColourDialog([](QColorDialog *dialog) {
        PickAndAdd(dialog, red);
        GetParam().leave(dialog);
    });

    EXPECT_TRUE(TextDrawnIn(Memo(), green));
    EXPECT_EQ(Form1->ColorDialog1->Color(), RGB(0, 128, 0));
    EXPECT_EQ(Form1->ColorDialog1->CustomColors(), customColors);
    EXPECT_EQ(ToolkitCustomColors(), toolkitColors);
    // Opened only to look: rejecting it confirms nothing.
    Opened next = RunColourDialog([](QColorDialog *d) { d->reject(); });
    EXPECT_EQ(next.preselected, green);
    // An empty slot appears as white, so the red added in the abandoned dialog must not be among
    // the 16.
    EXPECT_EQ(next.customColors, std::vector<QColor>(16, Qt::white)); // all empty
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeaveColourTest,
    testing::Values(
        LeaveCase{"CancelButton",
                  [](QColorDialog *d) { DialogButton(d, QDialogButtonBox::Cancel)->click(); }},
        LeaveCase{"Escape", [](QColorDialog *d) { QTest::keyClick(d, Qt::Key_Escape); }},
        LeaveCase{"CloseButton", [](QColorDialog *d) { d->close(); }}),
    [](const testing::TestParamInfo<LeaveCase> &testCase) { return testCase.param.name; });

TEST_F(ColourTest, CustomColourIsOfferedAgainOnlyAfterConfirming)
{
    int slot = -1;
    RunColourDialog([&](QColorDialog *dialog) {
        const std::vector<QColor> before = ToolkitCustomColors();
        PickAndAdd(dialog, blue);
        const std::vector<QColor> after = ToolkitCustomColors();
        // The slot the toolkit fills is found by comparing before and after, not assumed. It stays
        // -1 when nothing changed, which the check after the dialog catches before it is used as
        // an index.
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i])
                slot = int(i);
        DialogButton(dialog, QDialogButtonBox::Ok)->click();
    });
    ASSERT_GE(slot, 0);

    TColorDialog::TCustomColors expected;
    // The other slots must still be marked as unused, not stored as white.
    expected.fill(TColorDialog::NoCustomColor);
    expected[size_t(slot)] = RGB(0, 0, 255);
    EXPECT_EQ(Form1->ColorDialog1->CustomColors(), expected);
    Opened next = RunColourDialog([](QColorDialog *d) { d->reject(); });
    EXPECT_EQ(next.customColors[size_t(slot)], blue);
}
