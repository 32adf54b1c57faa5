// Benchmarks of Memo1 on big texts: time from the load call to the first painted frame, each
// beside its floor (reading the same file and scanning its bytes once for line ends), and the
// time of keys, Ctrl+End, Page Down, a resize and a colour change on a 500 MB text, each to its
// painted frame. Runs Form1 under Qt's offscreen platform. With --peak FILE it instead loads the
// file once into a fresh form and prints the process's peak resident memory in MB.
// The files are made by --generate DIR, once; bench/run does both.

#include "Unit1.h"
#include "components/Application.h"
#include "components/Colors.h"
#include "components/TextView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string dir;

// The files: 80-byte lines (79 bytes and an LF) of ASCII words, of code page 950 Chinese and of
// UTF-8 Chinese; and 10 MB without any line break, with spaces and without any.
struct TKind
{
    const char *name;
    std::string line;
};

std::vector<TKind> Kinds()
{
    std::string ascii = "the quick brown fox jumps over the lazy dog; ";
    ascii += "pack my box with five dozen jugs";
    ascii.resize(79, '.');
    std::string big5;
    while (big5.size() < 78)
        big5 += "\xa4\xe5\xa6\x72\xb6\x7d\xb1\xd2"; // 文字開啟
    big5.resize(78);
    big5 += '.';
    std::string utf8;
    while (utf8.size() + 3 <= 78)
        utf8 += "\xe6\x96\x87"; // 文
    utf8.resize(78);
    utf8 += '.';
    return {{"ascii", ascii + "\n"}, {"big5", big5 + "\n"}, {"utf8", utf8 + "\n"}};
}

std::string PathOf(const std::string &name)
{
    return dir + "/" + name + ".txt";
}

void Write(const std::string &name, const std::string &unit, std::size_t bytes)
{
    const std::string path = PathOf(name);
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && std::size_t(info.st_size) == bytes)
        return;
    std::string block;
    while (block.size() < (1 << 20))
        block += unit;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t left = bytes; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        out.write(block.data(), std::streamsize(n));
        left -= n;
    }
}

std::vector<int> Sizes()
{
    std::vector<int> sizes = {1, 10, 100};
    if (!std::getenv("BENCH_SKIP_500"))
        sizes.push_back(500);
    return sizes;
}

void Generate()
{
    for (const TKind &kind : Kinds())
        for (int mb : Sizes())
            Write(std::string(kind.name) + "_" + std::to_string(mb) + "MB", kind.line,
                  std::size_t(mb) * 1000 * 1000);
    Write("line_spaces_10MB", "abcdefg ", 10 * 1000 * 1000);
    Write("line_nospaces_10MB", "abcdefgh", 10 * 1000 * 1000);
}

TTextView *View()
{
    return Form1->Window()->findChild<TTextView *>("Memo1");
}

void Load(const std::string &name)
{
    Form1->Memo1->Lines->LoadFromFile(PathOf(name));
    View()->repaint();
}

void BM_Load(benchmark::State &state, const std::string &name)
{
    for (auto _ : state)
        Load(name);
    Load("empty");
}

// Reading the file from the page cache and one scan for its line ends: what any load costs.
void BM_Floor(benchmark::State &state, const std::string &name)
{
    for (auto _ : state) {
        const int fd = open(PathOf(name).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        fstat(fd, &info);
        std::string bytes(std::size_t(info.st_size), '\0');
        std::size_t used = 0;
        while (used < bytes.size()) {
            const ssize_t got = read(fd, bytes.data() + used, bytes.size() - used);
            if (got <= 0)
                break;
            used += std::size_t(got);
        }
        close(fd);
        std::size_t lines = 0;
        for (const char *p = bytes.data(), *end = p + used;
             (p = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)))); ++p)
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
}

// One operation on a loaded text, each to its painted frame; Prepare runs once, untimed.
template <class TPrepare, class TStep>
void BM_Operation(benchmark::State &state, const std::string &name, TPrepare prepare, TStep step)
{
    Load(name);
    prepare();
    View()->repaint();
    int i = 0;
    for (auto _ : state) {
        step(i++);
        View()->repaint();
    }
    Load("empty");
}

void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(View(), key, modifiers);
}

void RegisterAll()
{
    for (const TKind &kind : Kinds())
        for (int mb : Sizes()) {
            const std::string name = std::string(kind.name) + "_" + std::to_string(mb) + "MB";
            const int runs = mb >= 100 ? 3 : 10;
            benchmark::RegisterBenchmark(("load/" + name).c_str(), BM_Load, name)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(runs)
                ->Repetitions(1);
            benchmark::RegisterBenchmark(("floor/" + name).c_str(), BM_Floor, name)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(runs);
        }
    for (const char *name : {"line_spaces_10MB", "line_nospaces_10MB"}) {
        benchmark::RegisterBenchmark((std::string("load/") + name).c_str(), BM_Load, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
        benchmark::RegisterBenchmark((std::string("floor/") + name).c_str(), BM_Floor, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
        // A key typed in the middle of the line.
        benchmark::RegisterBenchmark((std::string("key/") + name).c_str(),
                                     [](benchmark::State &state, const std::string &file) {
                                         BM_Operation(
                                             state, file,
                                             [] {
                                                 View()->SetSelection(View()->Text().Size() / 2,
                                                                      View()->Text().Size() / 2);
                                             },
                                             [](int) { Key(Qt::Key_A); });
                                     },
                                     name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(50);
    }
    const std::string big =
        std::getenv("BENCH_SKIP_500") ? std::string("ascii_100MB") : std::string("ascii_500MB");
    const std::string tag = big.substr(big.find('_'));
    const auto op = [&](const char *what, auto prepare, auto step) {
        benchmark::RegisterBenchmark(
            (std::string(what) + tag).c_str(),
            [prepare, step](benchmark::State &state, const std::string &file) {
                BM_Operation(state, file, prepare, step);
            },
            big)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(50);
    };
    const auto nothing = [] {};
    op(
        "key_at_end", [] { Key(Qt::Key_End, Qt::ControlModifier); }, [](int) { Key(Qt::Key_A); });
    op("ctrl_end", nothing,
       [](int i) { Key(i % 2 ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier); });
    op("page_down", nothing, [](int) { Key(Qt::Key_PageDown); });
    op("resize", nothing, [](int i) { View()->resize(i % 2 ? 185 : 260, 89); });
    op("colour", nothing, [](int i) { Form1->Memo1->Font->SetColor(i % 2 ? clBlack : 0xFF); });
}

// Keys in one line of 10 MB, with and without spaces, each to its painted frame: Ctrl+End on a
// text just loaded (its lines not found yet), and after the box was idle for a moment as it is
// before a person presses a key; End and Page Down there.
void RegisterLongLineKeys()
{
    const auto idle = [] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 500)
            QCoreApplication::processEvents();
    };
    for (const std::string name : {"line_spaces_10MB", "line_nospaces_10MB"}) {
        benchmark::RegisterBenchmark(("ctrl_end_just_loaded/" + name).c_str(),
                                     [](benchmark::State &state, const std::string &file) {
                                         for (auto _ : state) {
                                             state.PauseTiming();
                                             Load(file);
                                             state.ResumeTiming();
                                             Key(Qt::Key_End, Qt::ControlModifier);
                                             View()->repaint();
                                         }
                                         Load("empty");
                                     },
                                     name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        const auto after = [&](const char *what, auto step) {
            benchmark::RegisterBenchmark(
                (std::string(what) + "/" + name).c_str(),
                [idle, step](benchmark::State &state, const std::string &file) {
                    BM_Operation(state, file, idle, step);
                },
                name)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(20);
        };
        after("ctrl_end",
              [](int i) { Key(i % 2 ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier); });
        after("end", [](int i) { Key(i % 2 ? Qt::Key_Down : Qt::Key_End); });
        after("page_down", [](int) { Key(Qt::Key_PageDown); });
    }
}

long PeakMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
        dir = argv[2];
        Generate();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    Application->Initialize(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
        Application->CreateForm(Form1);
        Form1->Window()->show();
        QCoreApplication::processEvents();
        const long before = PeakMb();
        Form1->Memo1->Lines->LoadFromFile(argv[2]);
        View()->repaint();
        std::printf("%ld %ld\n", PeakMb(), before);
        delete Form1;
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--dir=", 6) == 0)
            dir = argv[i] + 6;
    std::ofstream empty(PathOf("empty"), std::ios::trunc);
    empty.close();
    Application->CreateForm(Form1);
    Form1->Window()->show();
    QCoreApplication::processEvents();
    // Once of each kind first, untimed: the glyphs and tables a first load makes are not made
    // again, and the figures are of the loads after it.
    for (const TKind &kind : Kinds())
        Load(std::string(kind.name) + "_1MB");
    Load("empty");
    RegisterAll();
    RegisterLongLineKeys();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete Form1;
    return 0;
}
