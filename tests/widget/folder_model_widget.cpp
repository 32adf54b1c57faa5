// The open dialog's list model when memory runs out: every change of its rows happens whole or
// not at all, and the views always hear the end of a layout change they heard begin. (Qt's own
// move of the indexes a view keeps is not made to fail here: Qt does not survive that.)

#include "FailingAllocation.h"

#include "core/FileNames.h"
#include "filedialog/FolderLister.h"
#include "filedialog/FolderModel.h"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <new>

namespace {

std::vector<TFolderEntry> Entries()
{
    std::vector<TFolderEntry> entries;
    for (const char *name : {"b.txt", "a folder", "c.log", "A.TXT", ".hidden.txt", "d.txt"}) {
        TFolderEntry entry;
        entry.Name = name;
        entry.Shown = DisplayName(name);
        entry.SortKey = entry.Shown.toCaseFolded();
        entry.IsFolder = entry.Name == "a folder";
        entry.HasStat = true;
        entries.push_back(entry);
    }
    return entries;
}

// The names in the rows, top to bottom.
std::vector<std::string> Rows(const TFolderModel &model)
{
    std::vector<std::string> names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.push_back(model.Entry(row).Name);
    return names;
}

struct TModelCase
{
    const char *Name;
    std::function<void(TFolderModel &)> Change;
};

class FolderModelFailureTest : public testing::TestWithParam<TModelCase>
{
};

TEST_P(FolderModelFailureTest, ChangesWholeOrNotAtAll)
{
    int failures = 0;
    for (long count = 0;; ++count) {
        TFolderModel model;
        model.Add(Entries());
        int begun = 0;
        int ended = 0;
        QObject::connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, [&] { ++begun; });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&] { ++ended; });
        const std::vector<std::string> before = Rows(model);
        bool threw = false;
        FailAllocation(count);
        try {
            GetParam().Change(model);
        } catch (const std::bad_alloc &) {
            threw = true;
        }
        const bool failed = StopFailingAllocations();
        EXPECT_EQ(begun, ended) << "allocation " << count;
        if (!failed) {
            EXPECT_NE(Rows(model), before);
            break;
        }
        ++failures;
        if (threw) {
            EXPECT_EQ(Rows(model), before) << "allocation " << count;
            // A later change sees the rows as they are.
            GetParam().Change(model);
            EXPECT_NE(Rows(model), before);
        }
    }
    EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FolderModelFailureTest,
    testing::Values(TModelCase{"Filter", [](TFolderModel &model) { model.SetPatterns({"*.txt"}); }},
                    TModelCase{"ShowHidden",
                               [](TFolderModel &model) { model.SetShowHidden(true); }},
                    TModelCase{"Add",
                               [](TFolderModel &model) {
                                   std::vector<TFolderEntry> more = Entries();
                                   for (TFolderEntry &entry : more)
                                       entry.Name = "more " + entry.Name;
                                   model.Add(std::move(more));
                               }}),
    [](const testing::TestParamInfo<TModelCase> &testCase) { return testCase.param.Name; });

} // namespace

namespace {

// A job whose start fails, its thread not made for want of memory, never runs: nobody holds it
// to cancel it. Every worker is kept busy first, so that each start needs a thread of its own.
TEST(BackgroundJobTest, AJobThatFailsToStartNeverRuns)
{
    QObject receiver;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> ran{0};
    const auto busy = [&](TBackgroundJob &) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
    };
    std::vector<std::shared_ptr<TBackgroundJob>> jobs;
    jobs.reserve(1024); // the test's own list never fails
    for (int i = 0; i < 64; ++i)
        jobs.push_back(TBackgroundJob::Start(&receiver, busy));
    int started = 0;
    int failures = 0;
    for (long count = 0;; ++count) {
        FailAllocation(count);
        try {
            jobs.push_back(TBackgroundJob::Start(&receiver, [&](TBackgroundJob &job) {
                ++ran;
                busy(job);
            }));
            ++started;
        } catch (const std::bad_alloc &) {
        }
        if (!StopFailingAllocations())
            break;
        ++failures;
    }
    EXPECT_GT(failures, 0);
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran == started; }));
    QTest::qWait(200); // time for a job left queued to run too
    EXPECT_EQ(ran, started);
}

} // namespace
