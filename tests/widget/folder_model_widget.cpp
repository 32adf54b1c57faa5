// The open dialog's list model when memory runs out: every change of its rows happens whole or
// not at all, and the views always hear the end of a layout change they heard begin. (Qt's own
// move of the indexes a view keeps is not made to fail here: Qt does not survive that.)

#include "support/FailingAllocation.h"

#include "core/FileNames.h"
#include "filedialog/FolderLister.h"
#include "filedialog/FolderModel.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPersistentModelIndex>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <new>

#include <sys/stat.h>
#include <unistd.h>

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
            EXPECT_TRUE(model.Patterns().isEmpty());
            EXPECT_FALSE(model.ShowHidden());
            // A later change sees the rows as they are.
            GetParam().Change(model);
            EXPECT_NE(Rows(model), before);
        } else {
            // Handled inside, the change was made all the same: one undone is always told, so
            // that the user hears "Out of memory." rather than see nothing happen.
            EXPECT_NE(Rows(model), before) << "allocation " << count;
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

// A job that blocks, as a read of a stalled folder does, holds up none started after it, however
// many there are.
TEST(BackgroundJobTest, AJobThatBlocksHoldsUpNoOther)
{
    // Shared with the jobs, which may still be waking when the test ends.
    struct TGate
    {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
        std::atomic<bool> ran{false};
    };
    const auto gate = std::make_shared<TGate>();
    QObject receiver;
    std::vector<std::shared_ptr<TBackgroundJob>> jobs;
    jobs.reserve(101);
    for (int i = 0; i < 100; ++i)
        jobs.push_back(TBackgroundJob::Start(&receiver, [gate](TBackgroundJob &) {
            std::unique_lock lock(gate->mutex);
            gate->released.wait(lock, [&] { return gate->release; });
        }));
    jobs.push_back(
        TBackgroundJob::Start(&receiver, [gate](TBackgroundJob &) { gate->ran = true; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate->ran.load(); }));
    {
        const std::lock_guard lock(gate->mutex);
        gate->release = true;
    }
    gate->released.notify_all();
}

// Jobs run one after another take a thread that waits for work, not a thread each.
TEST(BackgroundJobTest, JobsOneAfterAnotherShareAThread)
{
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    QObject receiver;
    const auto before = threads();
    for (int i = 0; i < 20; ++i) {
        bool done = false;
        const auto job = TBackgroundJob::Start(
            &receiver, [&done](TBackgroundJob &self) { self.Report([&done] { done = true; }); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    }
    EXPECT_LT(threads() - before, 10);
}

// A job replaced in its slot reports nothing more, even what it had posted; the slot's last one
// reports.
TEST(BackgroundJobTest, AJobReplacedReportsNothing)
{
    QObject receiver;
    std::promise<void> posted;
    int first = 0;
    int second = 0;
    TJobSlot slot;
    slot.Start(&receiver, [&](TBackgroundJob &job) {
        job.Report([&] { ++first; });
        posted.set_value();
    });
    // Waited for without taking events, so that the report stays posted.
    posted.get_future().wait();
    slot.Start(&receiver, [&](TBackgroundJob &job) { job.Report([&] { ++second; }); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return second == 1; }));
    EXPECT_EQ(first, 0);
}

// The entries a view keeps (its current one, its selection) stay on their entries as the rows
// are sorted, filtered and added to: the first row's and the last one's too.
TEST(FolderModelTest, KeptIndexesStayOnTheirEntries)
{
    TFolderModel model;
    model.Add(Entries());
    std::vector<QPersistentModelIndex> kept;
    std::vector<std::string> names;
    for (int row = 0; row < model.rowCount(); ++row) {
        kept.emplace_back(model.index(row, TFolderModel::SizeColumn));
        names.push_back(model.Entry(row).Name);
    }
    const auto expectKept = [&](const char *after) {
        SCOPED_TRACE(after);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            ASSERT_TRUE(kept[i].isValid()) << names[i];
            EXPECT_EQ(model.Entry(kept[i].row()).Name, names[i]);
            EXPECT_EQ(kept[i].column(), TFolderModel::SizeColumn);
        }
    };
    model.sort(TFolderModel::NameColumn, Qt::DescendingOrder);
    expectKept("sorted");
    model.SetShowHidden(true);
    expectKept("hidden shown");
    std::vector<TFolderEntry> more = Entries();
    for (TFolderEntry &entry : more)
        entry.Name = "0" + entry.Name;
    model.Add(std::move(more));
    expectKept("added");
    model.SetPatterns({"*.txt"});
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i].isValid(), names[i] != "c.log") << names[i];
}

// Names that show alike sort by their bytes, in either order; dates sort as dates; a folder
// shows no size.
TEST(FolderModelTest, NamesThatShowAlikeSortByTheirBytesAndFoldersHaveNoSize)
{
    std::vector<TFolderEntry> entries(3);
    const char *names[] = {"b\xff.txt", "b\xfe.txt", "folder"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].Name = names[i];
        entries[i].Shown = DisplayName(names[i]);
        entries[i].SortKey = entries[i].Shown.toCaseFolded();
        entries[i].IsFolder = i == 2;
        entries[i].HasStat = true;
        entries[i].Size = 4096;
        entries[i].Modified = 100 + 100 * std::int64_t(i);
    }
    ASSERT_EQ(entries[0].Shown, entries[1].Shown);
    TFolderModel model;
    model.Add(std::move(entries));
    EXPECT_EQ(Rows(model), (std::vector<std::string>{"folder", "b\xfe.txt", "b\xff.txt"}));
    model.sort(TFolderModel::NameColumn, Qt::DescendingOrder);
    EXPECT_EQ(Rows(model), (std::vector<std::string>{"folder", "b\xff.txt", "b\xfe.txt"}));
    model.sort(TFolderModel::ModifiedColumn, Qt::AscendingOrder);
    EXPECT_EQ(Rows(model), (std::vector<std::string>{"folder", "b\xff.txt", "b\xfe.txt"}));
    const auto size = [&](int row) {
        return model.index(row, TFolderModel::SizeColumn).data().toString().toStdString();
    };
    EXPECT_EQ(size(0), "");
    EXPECT_EQ(size(1), "4.0 kB");
    // A name cut short in its column is whole in its tool tip.
    EXPECT_EQ(model.index(1, TFolderModel::NameColumn).data(Qt::ToolTipRole).toString(),
              DisplayName("b\xff.txt"));
    // A folder's picture and a file's beside their names, and sizes to the right; nothing else
    // in the other columns.
    const auto icon = [&](int row) {
        return model.index(row, TFolderModel::NameColumn).data(Qt::DecorationRole).value<QIcon>();
    };
    EXPECT_FALSE(icon(0).isNull());
    EXPECT_FALSE(icon(1).isNull());
    EXPECT_NE(icon(0).cacheKey(), icon(1).cacheKey());
    EXPECT_EQ(model.index(1, TFolderModel::SizeColumn).data(Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    for (int column : {TFolderModel::NameColumn, TFolderModel::ModifiedColumn})
        EXPECT_FALSE(model.index(1, column).data(Qt::TextAlignmentRole).isValid()) << column;
    for (int column : {TFolderModel::SizeColumn, TFolderModel::ModifiedColumn})
        EXPECT_FALSE(model.index(1, column).data(Qt::DecorationRole).isValid()) << column;
    QStringList headers;
    for (int column = 0; column < TFolderModel::ColumnCount; ++column)
        headers << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(headers.join('|').toStdString(), "Name|Size|Date Modified");
    // Nothing for what is not there.
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
    EXPECT_FALSE(
        model.headerData(TFolderModel::ColumnCount, Qt::Horizontal, Qt::DisplayRole).isValid());
}

// Lists Folder on a job as the open dialog does, falling back to the nearest folder above it,
// and gathers what it reports.
TListingPart Listed(const std::string &folder)
{
    QObject receiver;
    TListingPart listed;
    bool done = false;
    const auto job = TBackgroundJob::Start(&receiver, [&](TBackgroundJob &self) {
        ListFolder(self, folder, true, [&](TListingPart part) {
            listed.Folder = part.Folder;
            listed.Error = part.Error;
            for (TFolderEntry &entry : part.Entries)
                listed.Entries.push_back(std::move(entry));
            done = part.Done;
        });
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }));
    return listed;
}

// A folder read in several parts lists each of its entries once.
TEST(FolderListerTest, AFolderReadInPartsListsEachEntryOnce)
{
    QTemporaryDir dir;
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    for (int i = 0; i < 300; ++i)
        std::ofstream(root + "/" + std::to_string(i) + ".txt") << "x";
    std::map<std::string, int> seen;
    for (const TFolderEntry &entry : Listed(root).Entries)
        ++seen[entry.Name];
    EXPECT_EQ(seen.size(), 300u);
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto &e) { return e.second == 1; }));
}

// A listing cancelled stops at its next entry, rather than read on to the folder's end where
// nobody hears of it: what reading the entries allocates stops with it.
TEST(FolderListerTest, ACancelledListingReadsNoFurther)
{
    QTemporaryDir dir;
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    // Names too long to be held inside a string: each entry read allocates.
    for (int i = 0; i < 300; ++i)
        std::ofstream(root + "/" + std::to_string(i) + " a name longer than a short string.txt");
    QObject receiver;
    std::promise<void> cancelled;
    std::promise<bool> readOn;
    const auto job = TBackgroundJob::Start(&receiver, [&](TBackgroundJob &self) {
        cancelled.get_future().wait();
        // Far more than a listing allocates before its first entry, far fewer than 300 entries.
        FailAllocation(100);
        try {
            ListFolder(self, root, false, [](const TListingPart &) {});
        } catch (const std::bad_alloc &) {
        }
        readOn.set_value(StopFailingAllocations());
    });
    job->Cancel();
    cancelled.set_value();
    EXPECT_FALSE(readOn.get_future().get());
}

// A big folder is reported in parts, so that one slow to read shows its first names meanwhile.
TEST(FolderListerTest, ABigFolderIsReportedInParts)
{
    QTemporaryDir dir;
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    for (int i = 0; i < 300; ++i)
        std::ofstream(root + "/" + std::to_string(i) + ".txt") << "x";
    QObject receiver;
    int parts = 0;
    bool done = false;
    const auto job = TBackgroundJob::Start(&receiver, [&](TBackgroundJob &self) {
        ListFolder(self, root, false, [&](const TListingPart &part) {
            ++parts;
            done = part.Done;
        });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_GT(parts, 1);
}

// A link to a folder lists as a folder; a path through a file or to a missing entry falls back
// to the folder above it; a cancelled job reports nothing, even what it had already posted.
// A folder listed leaves nothing open.
TEST(FolderListerTest, LeavesNothingOpen)
{
    const auto open = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    const auto before = open();
    for (int i = 0; i < 10; ++i)
        Listed("/dev");
    EXPECT_EQ(open(), before);
}

TEST(FolderListerTest, LinksFallBacksAndCancels)
{
    QTemporaryDir dir;
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    ASSERT_EQ(mkdir((root + "/folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("folder", (root + "/link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop", (root + "/loop").c_str()), 0);
    std::ofstream(root + "/file.txt") << "x";

    const TListingPart listed = Listed(root);
    std::map<std::string, bool> folders;
    for (const TFolderEntry &entry : listed.Entries) {
        folders[entry.Name] = entry.IsFolder;
        // A link that leads nowhere has its own date, for sorting by date.
        EXPECT_GT(entry.Modified, 0) << entry.Name;
    }
    EXPECT_EQ(folders, (std::map<std::string, bool>{{"dangling", false},
                                                    {"file.txt", false},
                                                    {"folder", true},
                                                    {"link", true},
                                                    {"loop", false}}));
    const struct
    {
        std::string path;
        std::string folder;
        int error;
    } fallBacks[] = {{root + "/missing/deeper", root, 0},
                     {root + "/file.txt/inside", root, 0},
                     // There, but unreadable: the error is told, not passed over.
                     {root + "/loop", root + "/loop", ELOOP}};
    for (const auto &fallBack : fallBacks) {
        SCOPED_TRACE(fallBack.path);
        const TListingPart fallen = Listed(fallBack.path);
        EXPECT_EQ(fallen.Folder, fallBack.folder);
        EXPECT_EQ(fallen.Error, fallBack.error);
    }

    QObject receiver;
    bool reported = false;
    std::atomic<bool> posted = false;
    const auto job = TBackgroundJob::Start(&receiver, [&](TBackgroundJob &self) {
        self.Report([&] { reported = true; });
        posted = true;
    });
    // Posted, not yet taken: no event is handled until the job is cancelled.
    while (!posted)
        std::this_thread::yield();
    job->Cancel();
    QTest::qWait(100);
    EXPECT_FALSE(reported);
}

} // namespace
