// Benchmarks of the open dialog under Qt's offscreen platform, one line per figure:
// name value unit floor ratio.
//  - dialog_open: from making the dialog to its first painted frame, median of 15, beside Qt's
//    own file dialog set up as the program once used it, measured in the same run.
//  - list_100k_first: from entering a folder of 100,000 files to the first frame that shows
//    entries; list_100k_block: the longest time the event loop was kept from input meanwhile;
//    list_100k_all: until the folder is read to its end, beside reading and stat'ing it on one
//    thread. The same two of Qt's dialog beside them, for comparison.
//  - list_fifos: a folder of 1,000 FIFOs no one writes to (a read of any would block), beside
//    one of 1,000 files.
// Usage: dialog_bench DIR (a folder it fills with the test folders, kept between runs).

#include "components/Application.h"
#include "core/FileNames.h"
#include "filedialog/FileDialog.h"
#include "filedialog/FolderModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListView>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Fill(const std::string &base, const char *name, int count, bool fifos)
{
    std::string folder = base + "/" + name;
    if (mkdir(folder.c_str(), 0700) != 0)
        return folder; // made by an earlier run
    for (int i = 0; i < count; ++i) {
        char file[64];
        std::snprintf(file, sizeof file, "/file %06d.txt", i);
        const std::string path = folder + file;
        if (fifos)
            mkfifo(path.c_str(), 0600);
        else
            close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
    }
    return folder;
}

// Paints seen on the widgets of one window.
class TPaintWatch : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct TRun
{
    double ms = 0;      // until Done held, after the frame that followed it
    double blockMs = 0; // the longest pass of the event loop
};

// Runs the event loop until Done holds and a frame has been painted since, timing each pass.
TRun RunUntil(QWidget *window, const std::function<bool()> &done)
{
    TPaintWatch watch;
    for (QWidget *widget : window->findChildren<QWidget *>())
        widget->installEventFilter(&watch);
    window->installEventFilter(&watch);
    QElapsedTimer clock;
    clock.start();
    TRun run;
    int paintsWhenDone = -1;
    for (;;) {
        const qint64 start = clock.nsecsElapsed();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        run.blockMs = std::max(run.blockMs, double(clock.nsecsElapsed() - start) / 1e6);
        if (paintsWhenDone < 0 && done())
            paintsWhenDone = watch.paints;
        if (paintsWhenDone >= 0 && watch.paints > paintsWhenDone)
            break;
        if (clock.elapsed() > 60000)
            break;
    }
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    return run;
}

std::vector<TFileDialogFilter> Filters()
{
    return {{QString::fromUtf8("純文字檔"), {QStringLiteral("*.txt")}}};
}

// The dialog shown as the program shows it, timed from its making.
TRun OpenOurs(const std::string &start, const std::function<bool(TFileDialog &)> &done)
{
    QElapsedTimer clock;
    clock.start();
    TFileDialog dialog(nullptr, Filters(), start, "/");
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    TRun run = RunUntil(&dialog, [&] { return done(dialog); });
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    return run;
}

int QtRows(QFileDialog &dialog)
{
    auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
    return list ? list->model()->rowCount(list->rootIndex()) : 0;
}

TRun OpenQts(const std::string &folder, const std::function<bool(QFileDialog &)> &done)
{
    QElapsedTimer clock;
    clock.start();
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QString::fromUtf8("純文字檔 (*.txt)")});
    dialog.setDirectory(QString::fromStdString(folder));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    TRun run = RunUntil(&dialog, [&] { return done(dialog); });
    run.ms = double(clock.nsecsElapsed()) / 1e6;
    return run;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reading the folder's names and stat'ing each on one thread, with nothing shown.
double ReadAndStat(const std::string &folder)
{
    QElapsedTimer clock;
    clock.start();
    DIR *dir = opendir(folder.c_str());
    while (const dirent *entry = readdir(dir)) {
        struct stat info;
        fstatat(dirfd(dir), entry->d_name, &info, 0);
        (void)DisplayName(entry->d_name);
    }
    closedir(dir);
    return double(clock.nsecsElapsed()) / 1e6;
}

// Target: what the ratio is to stay within, as "1.2x", or "-" for a figure kept for comparison.
void Print(const char *name, double value, const char *unit, double floor, const char *target)
{
    std::printf("%s %.1f %s %.1f %.2f %s\n", name, value, unit, floor, value / floor, target);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialog_bench DIR\n");
        return 2;
    }
    const std::string base = argv[1];
    const std::string small = Fill(base, "small", 20, false);
    const std::string big = Fill(base, "big", 100000, false);
    const std::string files = Fill(base, "files", 1000, false);
    const std::string fifos = Fill(base, "fifos", 1000, true);
    Application->Initialize(argc, argv);

    // Opening: each kind once untimed, then in turns.
    const auto painted = [](auto &) { return true; };
    OpenOurs(small + "/a.txt", painted);
    OpenQts(small, painted);
    std::vector<double> ours, qts;
    for (int i = 0; i < 15; ++i) {
        ours.push_back(OpenOurs(small + "/a.txt", painted).ms);
        qts.push_back(OpenQts(small, painted).ms);
    }
    Print("dialog_open", Median(ours), "ms", Median(qts), "1.2x");
    Print("dialog_open_qt", Median(qts), "ms", Median(qts), "-");

    // 100,000 files.
    const auto shows = [](TFileDialog &dialog) {
        return dialog.findChild<QTreeView *>()->model()->rowCount() > 0;
    };
    const TRun first = OpenOurs(big + "/a.txt", shows);
    Print("list_100k_first", first.ms, "ms", 200, "1x");
    const TRun all = OpenOurs(big + "/a.txt", [](TFileDialog &dialog) { return dialog.Listed(); });
    Print("list_100k_block", all.blockMs, "ms", 50, "1x");
    Print("list_100k_all", all.ms, "ms", ReadAndStat(big), "-");
    const TRun qtFirst = OpenQts(big, [](QFileDialog &dialog) { return QtRows(dialog) > 0; });
    Print("list_100k_first_qt", qtFirst.ms, "ms", 200, "-");
    const TRun qtAll = OpenQts(big, [](QFileDialog &dialog) { return QtRows(dialog) >= 100000; });
    Print("list_100k_block_qt", qtAll.blockMs, "ms", 50, "-");

    // FIFOs beside files.
    const auto listed = [](TFileDialog &dialog) { return dialog.Listed(); };
    const double filesMs = OpenOurs(files + "/a.txt", listed).ms;
    Print("list_fifos", OpenOurs(fifos + "/a.txt", listed).ms, "ms", filesMs, "-");
    return 0;
}
