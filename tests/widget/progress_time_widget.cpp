// The time left in a progress window: told from the rate so far once the work has gone on a
// while, changed no more than once a second, and not told when it cannot be. The window's clock
// is the test's own.

#include "widgets/ProgressDialog.h"

#include <QLabel>

#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct TSample
{
    std::chrono::milliseconds At;
    std::uint64_t Done;
};

// The dialog's clock stands where the test puts it.
class TProgressWindow
{
public:
    explicit TProgressWindow(std::uint64_t Size)
        : dialog(LoadingTexts("notes.txt"), Size, nullptr, [this] { return now_; })
    {
    }

    void Count(const TSample &Sample)
    {
        now_ = TSteadyTime(1h + Sample.At);
        dialog.SetBytesDone(Sample.Done);
    }

    // The time left the window shows, or "" when it shows none.
    QString TimeLeft() const
    {
        const auto *label = dialog.findChild<QLabel *>("timeLeft");
        return label && label->isVisibleTo(&dialog) ? label->text() : QString();
    }

    TProgressDialog dialog;

private:
    TSteadyTime now_{};
};

struct TimeLeftCase
{
    const char *Name;
    std::uint64_t Size;
    std::vector<TSample> Samples;
    const char *Shown;
};

void PrintTo(const TimeLeftCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class TimeLeftTest : public testing::TestWithParam<TimeLeftCase>
{
};

TEST_P(TimeLeftTest, WindowShows)
{
    TProgressWindow window(GetParam().Size);
    for (const TSample &sample : GetParam().Samples)
        window.Count(sample);
    EXPECT_EQ(window.TimeLeft().toStdString(), GetParam().Shown);
}

// Rates of 100 bytes a second unless named otherwise; the first sample is where the rate starts,
// whatever was done before the window came.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeLeftTest,
    testing::Values(
        TimeLeftCase{"NoneBeforeTheFirstSecond", 1000, {{0ms, 0}, {900ms, 90}}, ""},
        TimeLeftCase{"FromTheRateSoFar",
                     10000,
                     {{0ms, 5000}, {1s, 5100}, {2s, 5200}},
                     "About 50 seconds left"},
        TimeLeftCase{
            "SecondsByFivesRoundedUp", 1000, {{0ms, 0}, {1s, 100}}, "About 10 seconds left"},
        TimeLeftCase{"AFewSecondsAreFive", 1000, {{0ms, 0}, {1s, 990}}, "About 5 seconds left"},
        TimeLeftCase{"AllDone", 1000, {{0ms, 0}, {1s, 1000}}, "About 5 seconds left"},
        TimeLeftCase{"AMinute", 6900, {{0ms, 0}, {1s, 100}}, "About 1 minute left"},
        TimeLeftCase{"Minutes", 60100, {{0ms, 0}, {1s, 100}}, "About 10 minutes left"},
        TimeLeftCase{"Hours", 1080100, {{0ms, 0}, {1s, 100}}, "About 3 hours left"},
        TimeLeftCase{"UnknownSize", 0, {{0ms, 0}, {5s, 500}}, ""},
        TimeLeftCase{"NothingDoneYet", 1000, {{0ms, 300}, {5s, 300}}, ""},
        TimeLeftCase{"StandingStill", 1000, {{0ms, 0}, {2s, 200}, {4s, 200}, {5s, 200}}, ""},
        TimeLeftCase{"GoingAgain",
                     1000,
                     {{0ms, 0}, {2s, 200}, {5s, 200}, {6s, 300}},
                     "About 15 seconds left"},
        TimeLeftCase{
            "StandsASecond", 1000, {{0ms, 0}, {1s, 100}, {1500ms, 800}}, "About 10 seconds left"},
        // A file that grew while read: the work is done.
        TimeLeftCase{"MoreDoneThanTheSize", 1000, {{0ms, 0}, {1s, 1500}}, "About 5 seconds left"},
        TimeLeftCase{"NothingMoreWithinTheFirstSeconds", 1000, {{0ms, 300}, {1500ms, 300}}, ""},
        TimeLeftCase{"StillForLessThanThreeSeconds",
                     1000,
                     {{0ms, 0}, {1s, 100}, {3s, 100}},
                     "About 30 seconds left"},
        TimeLeftCase{"ThenChanges",
                     1000,
                     {{0ms, 0}, {1s, 100}, {1500ms, 800}, {2s, 900}},
                     "About 5 seconds left"}),
    [](const testing::TestParamInfo<TimeLeftCase> &testCase) {
        return std::string(testCase.param.Name);
    });

// Seconds by fives up to a minute, then minutes up to an hour and a half, then hours, each
// rounded to the nearest but for the seconds, which round up.
TEST(TimeLeft, TextCountsInTheUnitItsLengthCallsFor)
{
    const struct
    {
        long long seconds;
        const char *shown;
    } cases[] = {
        {0, "About 5 seconds left"},  {5, "About 5 seconds left"},
        {6, "About 10 seconds left"}, {55, "About 55 seconds left"},
        {56, "About 1 minute left"},  {89, "About 1 minute left"},
        {90, "About 2 minutes left"}, {5399, "About 90 minutes left"},
        {5400, "About 2 hours left"}, {9000, "About 3 hours left"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TimeLeftText(std::chrono::seconds(c.seconds)).toStdString(), c.shown)
            << c.seconds << " s";
}

TEST(TimeLeft, WindowKeepsItsSizeAsTheTimeComesAndGoes)
{
    TProgressWindow window(1000);
    window.dialog.adjustSize();
    const QSize without = window.dialog.sizeHint();
    window.Count({0ms, 0});
    window.Count({1s, 100});
    ASSERT_FALSE(window.TimeLeft().isEmpty());
    EXPECT_EQ(window.dialog.sizeHint(), without);
}

} // namespace
