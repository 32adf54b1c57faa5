// Benchmarks of Memo1 on big texts: time from the load call to the first painted frame, each
// beside its floors (reading the same file into a fresh buffer and scanning it once for line
// ends; streaming it through one small buffer and memchr for a NUL), and the time of keys,
// Ctrl+End, Page Down and a colour change on a 500 MB text, and of edits in the middle of the
// longest paragraphs, each to its painted frame. Runs Form1
// under Qt's offscreen platform. With --peak FILE it instead loads the file once into a fresh form
// and prints the process's peak resident memory in MiB; with --floors FILE it prints the two floors
// of that file in milliseconds, medians of five runs. The files are made by --generate DIR,
// once, and the biggest by --generate-big DIR; bench/run does all that.

#include "Unit1.h"
#include "components/Application.h"
#include "core/Colors.h"
#include "textbox/TextView.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string dir;

// The files: 80-byte lines (79 bytes and an LF) of ASCII words, of code page 950 Chinese and of
// UTF-8 Chinese; 10 MB without any line break, with spaces and without any; 100 MB of nothing
// but LFs, and of nothing but CRs (but for a few letters).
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

// A file of Bytes bytes of Unit after Unit, Head in place of its first bytes.
void Write(const std::string &name, const std::string &unit, std::size_t bytes,
           const std::string &head = "")
{
    const std::string path = PathOf(name);
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && std::size_t(info.st_size) == bytes)
        return;
    std::string block;
    while (block.size() < (1 << 20))
        block += unit;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    for (std::size_t left = bytes - head.size(); left > 0;) {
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

// Words of many lengths in no order, as prose has them: the lines of text made of one unit over
// and over repeat with a phase of their own, which no real text has.
std::string RandomWords(std::size_t Bytes)
{
    static const char *const words[] = {"a",    "to",   "the",    "quick,", "brown",  "fox",
                                        "over", "lazy", "dog's",  "under",  "about",  "text;",
                                        "I",    "more", "words.", "long",   "longer", "box"};
    std::mt19937 random(1);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
    std::string text;
    while (text.size() < Bytes)
        text += std::string(words[pick(random)]) + ' ';
    return text;
}

void Generate()
{
    for (const TKind &kind : Kinds())
        for (int mb : Sizes())
            Write(std::string(kind.name) + "_" + std::to_string(mb) + "MB", kind.line,
                  std::size_t(mb) * 1000 * 1000);
    Write("line_spaces_10MB", "abcdefg ", 10 * 1000 * 1000);
    for (int mb : {10, 100, 500})
        if (mb < 500 || !std::getenv("BENCH_SKIP_500"))
            Write("line_words_" + std::to_string(mb) + "MB", RandomWords(1 << 20),
                  std::size_t(mb) * 1000 * 1000);
    Write("line_nospaces_10MB", "abcdefgh", 10 * 1000 * 1000);
    // A few letters on the second line, for the whole program's probe to see a text.
    Write("lf_100MB", "\n", 100 * 1000 * 1000, "\nxxxxxxxx");
    Write("cr_100MB", "\r", 100 * 1000 * 1000, "\rxxxxxxxx");
}

// The box's biggest text, 2 GiB - 2 bytes of ASCII lines that end in CR LF already (LFs would
// make it longer than the box takes), and a file half as long again that it refuses; 1 GB of
// lines for the clipboard; the
// longest paragraphs, without a break: 2 GiB - 2 bytes of ASCII words, and of code page 950
// Chinese; and 50 MB of lead bytes, each pair one character, where only the text's start tells
// which byte begins a character.
void GenerateBig()
{
    const std::string line = Kinds()[0].line;
    Write("ascii_2GiB", line.substr(0, line.size() - 2) + "\r\n", 2147483646);
    Write("ascii_3GiB", line, std::size_t(3) << 30);
    Write("ascii_1GB", line, 1000 * 1000 * 1000);
    Write("paragraph_2GiB", "abcdefg ", 2147483646);
    Write("paragraph_big5_2GiB", "\xa4\xe5\xa6\x72\xb6\x7d\xb1\xd2", 2147483646);
    Write("paragraph_pairs_50MB", "\xa4\xa4", 50 * 1000 * 1000);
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

std::size_t CountLines(const char *p, const char *end)
{
    std::size_t lines = 0;
    for (; (p = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)))); ++p)
        ++lines;
    return lines;
}

// Reading the file from the page cache into a fresh, zero-filled buffer and one scan for its
// line ends: the floor of a load that holds the file the plain way.
void FreshFloor(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    benchmark::DoNotOptimize(CountLines(bytes.data(), bytes.data() + used));
}

// The file streamed through one small page-aligned buffer and memchr for a NUL, as every load
// looks for one, holding nothing: the floor of reading and looking at every byte, whatever the
// bytes are.
void ScanFloor(const std::string &path)
{
    constexpr std::size_t size = 128 * 1024;
    static char *buffer = static_cast<char *>(std::aligned_alloc(4096, size));
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t nuls = 0;
    for (ssize_t got; (got = read(fd, buffer, size)) > 0;)
        nuls += std::memchr(buffer, '\0', std::size_t(got)) != nullptr;
    close(fd);
    benchmark::DoNotOptimize(nuls);
}

void BM_Floor(benchmark::State &state, const std::string &name)
{
    for (auto _ : state)
        FreshFloor(PathOf(name));
}

void BM_Scan(benchmark::State &state, const std::string &name)
{
    for (auto _ : state)
        ScanFloor(PathOf(name));
}

double MedianMs(void (*floor)(const std::string &), const std::string &path)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        floor(path);
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[2];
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

// BM_Operation on File, as Label, with Iterations steps.
template <class TPrepare, class TStep>
void RegisterOperation(const std::string &label, const std::string &file, int iterations,
                       TPrepare prepare, TStep step)
{
    benchmark::RegisterBenchmark(
        label.c_str(),
        [prepare, step](benchmark::State &state, const std::string &name) {
            BM_Operation(state, name, prepare, step);
        },
        file)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
}

void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(View(), key, modifiers);
}

// Ctrl+V of Text at the end of the file's text, to its painted frame; each paste is undone
// after, untimed.
void BM_Paste(benchmark::State &state, const std::string &name, const QByteArray &text)
{
    Load(name);
    Key(Qt::Key_End, Qt::ControlModifier);
    if (text.isEmpty()) {
        // The box's own copy of its whole text.
        Key(Qt::Key_A, Qt::ControlModifier);
        Key(Qt::Key_C, Qt::ControlModifier);
        Key(Qt::Key_End, Qt::ControlModifier);
    } else {
        auto *data = new QMimeData;
        data->setData(QStringLiteral("text/plain"), text);
        data->setData(QStringLiteral("text/plain;charset=utf-8"), text);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    View()->repaint();
    for (auto _ : state) {
        Key(Qt::Key_V, Qt::ControlModifier);
        View()->repaint();
        state.PauseTiming();
        Key(Qt::Key_Z, Qt::ControlModifier);
        View()->repaint();
        state.ResumeTiming();
    }
    QGuiApplication::clipboard()->clear();
    Load("empty");
}

void RegisterAll()
{
    const auto loadAndFloors = [](const std::string &name, int runs) {
        benchmark::RegisterBenchmark(("load/" + name).c_str(), BM_Load, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(runs)
            ->Repetitions(1);
        benchmark::RegisterBenchmark(("floor/" + name).c_str(), BM_Floor, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(runs);
        benchmark::RegisterBenchmark(("scan/" + name).c_str(), BM_Scan, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(runs);
    };
    for (const TKind &kind : Kinds())
        for (int mb : Sizes())
            loadAndFloors(std::string(kind.name) + "_" + std::to_string(mb) + "MB",
                          mb >= 100 ? 3 : 10);
    for (const char *name : {"lf_100MB", "cr_100MB"})
        loadAndFloors(name, 3);
    for (const char *name : {"line_spaces_10MB", "line_nospaces_10MB"}) {
        loadAndFloors(name, 10);
        // A key typed in the middle of the line.
        RegisterOperation(
            std::string("key/") + name, name, 50,
            [] { View()->SetSelection(View()->Text().Size() / 2, View()->Text().Size() / 2); },
            [](int) { Key(Qt::Key_A); });
    }
    const std::string big =
        std::getenv("BENCH_SKIP_500") ? std::string("ascii_100MB") : std::string("ascii_500MB");
    const std::string tag = big.substr(big.find('_'));
    const auto op = [&](const char *what, auto prepare, auto step) {
        RegisterOperation(what + tag, big, 50, prepare, step);
    };
    const auto nothing = [] {};
    op(
        "key_at_end", [] { Key(Qt::Key_End, Qt::ControlModifier); }, [](int) { Key(Qt::Key_A); });
    op("ctrl_end", nothing,
       [](int i) { Key(i % 2 ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier); });
    op("page_down", nothing, [](int) { Key(Qt::Key_PageDown); });
    op("colour", nothing, [](int i) { Form1->Memo1->Font->SetColor(i % 2 ? clBlack : 0xFF); });
    // A copy of 2 MB after 200 MB were typed: making it costs the window nothing, however much
    // was typed (the decoding is on a thread of its own).
    RegisterOperation(
        "copy_2MB_after_typing_200MB", "empty", 20,
        [] {
            const std::string typed(10 << 20, 'x');
            for (int i = 0; i < 20; ++i)
                View()->Control().ReplaceBytes(View()->Text().Size(), View()->Text().Size(), typed,
                                               TEditKind::Other);
            View()->SetSelection(0, 2 << 20);
        },
        [](int) { View()->Copy(); });
    // A paste of 100 MB of lines from another program, their breaks LFs, and of the box's own
    // copy of its text.
    const QByteArray line = QByteArray::fromStdString(Kinds()[0].line);
    const QByteArray foreign = line.repeated(100 * 1000 * 1000 / line.size());
    for (const auto &[what, text] : {std::pair("paste_foreign", foreign), {"paste_own", {}}})
        benchmark::RegisterBenchmark((std::string(what) + tag).c_str(), BM_Paste, big, text)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
}

// Ctrl+End on a text just loaded, its lines not found yet, to the painted frame; the lines
// wrapped on Threads threads, or on every core.
void RegisterCtrlEndJustLoaded(const std::string &name, int iterations, int threads = 0,
                               std::string title = "")
{
    if (title.empty())
        title = "ctrl_end_just_loaded/" + name;
    const auto run = [](benchmark::State &state, const std::string &file, int n) {
        const auto setThreads = [](int count) {
            TParallelWrap::TTuning tuning;
            tuning.Threads = count > 0 ? count : std::max(1, QThread::idealThreadCount());
            View()->Control().Layout().SetWrapThreads(tuning);
        };
        setThreads(n);
        for (auto _ : state) {
            state.PauseTiming();
            Load(file);
            state.ResumeTiming();
            Key(Qt::Key_End, Qt::ControlModifier);
            View()->repaint();
        }
        setThreads(0);
        Load("empty");
    };
    benchmark::RegisterBenchmark(title.c_str(), run, name, threads)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
}

// Keys in one line of 10 MB, with and without spaces, each to its painted frame: Ctrl+End on a
// text just loaded, and after the box was idle for a moment as it is before a person presses a
// key; End and Page Down there.
void RegisterLongLineKeys()
{
    const auto idle = [] {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 500)
            QCoreApplication::processEvents();
    };
    for (const std::string name : {"line_spaces_10MB", "line_nospaces_10MB"}) {
        RegisterCtrlEndJustLoaded(name, 5);
        const auto after = [&](const char *what, auto step) {
            RegisterOperation(what + ("/" + name), name, 20, idle, step);
        };
        after("ctrl_end",
              [](int i) { Key(i % 2 ? Qt::Key_Home : Qt::Key_End, Qt::ControlModifier); });
        after("end", [](int i) { Key(i % 2 ? Qt::Key_Down : Qt::Key_End); });
        after("page_down", [](int) { Key(Qt::Key_PageDown); });
    }
}

// A new width at the end of one line of prose, its lines at the old width all found: from the
// resize to the first frame at the new width, the lines wrapped anew on every core.
void RegisterNewWidth(const std::string &name, int iterations)
{
    const auto run = [](benchmark::State &state, const std::string &file) {
        // Asleep between events, as the window's thread is: a loop spinning here would take a
        // core from the threads that wrap.
        const auto settle = [] {
            while (View()->Control().Layout().Wrapping())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        };
        Load(file);
        Key(Qt::Key_End, Qt::ControlModifier);
        settle();
        const QSize size = View()->size();
        int narrower = 0;
        for (auto _ : state) {
            narrower = narrower == 0 ? 40 : 0;
            View()->resize(size.width() - narrower, size.height());
            settle();
            View()->repaint();
        }
        View()->resize(size);
        Load("empty");
    };
    benchmark::RegisterBenchmark(("wrap_new_width/" + name).c_str(), run, name)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
}

// Ctrl+End right after loading one line of prose, on 1, 2, 4 and every core, beside the load
// of the same file to its first frame.
void RegisterWrapThreads()
{
    const int all = std::max(1, QThread::idealThreadCount());
    for (int mb : {10, 100, 500}) {
        const std::string name = "line_words_" + std::to_string(mb) + "MB";
        struct stat info;
        if (stat(PathOf(name).c_str(), &info) != 0)
            continue;
        benchmark::RegisterBenchmark(("wrap_load/" + name).c_str(), BM_Load, name)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        std::vector<int> counts = {1, 2, 4, all};
        counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
        for (int threads : counts)
            RegisterCtrlEndJustLoaded(name, mb >= 500 ? 1 : 3, threads,
                                      "wrap_ctrl_end/" + name + "_t" + std::to_string(threads));
        RegisterNewWidth(name, mb >= 500 ? 1 : 3);
    }
}

// Edits in the middle of the longest paragraphs, each to its painted frame: a letter, Backspace,
// Delete, and undo and redo in turn; and Ctrl+End there just after the load, once. Only when
// --generate-big made their files.
void RegisterHugeParagraphEdits()
{
    const auto middle = [] {
        // At a character of the double-byte texts too.
        const std::int64_t half = View()->Text().Size() / 4 * 2;
        View()->SetSelection(half, half);
    };
    for (const std::string name :
         {"paragraph_2GiB", "paragraph_big5_2GiB", "paragraph_pairs_50MB"}) {
        struct stat info;
        if (stat(PathOf(name).c_str(), &info) != 0)
            continue;
        const auto edit = [&](const char *what, auto prepare, auto step) {
            RegisterOperation(what + ("/" + name), name, 20, prepare, step);
        };
        edit("key", middle, [](int) { Key(Qt::Key_A); });
        edit("backspace", middle, [](int) { Key(Qt::Key_Backspace); });
        edit("delete", middle, [](int) { Key(Qt::Key_Delete); });
        edit(
            "undo_redo",
            [middle] {
                middle();
                Key(Qt::Key_A);
            },
            [](int i) {
                Key(Qt::Key_Z,
                    i % 2 ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
            });
        RegisterCtrlEndJustLoaded(name, 1);
    }
}

long PeakMiB()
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
    if (argc == 3 && std::strcmp(argv[1], "--generate-big") == 0) {
        dir = argv[2];
        GenerateBig();
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--floors") == 0) {
        std::printf("%.2f %.2f\n", MedianMs(FreshFloor, argv[2]), MedianMs(ScanFloor, argv[2]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    Application->Initialize(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) {
        Application->CreateForm(Form1);
        Form1->Window()->show();
        QCoreApplication::processEvents();
        const long before = PeakMiB();
        Form1->Memo1->Lines->LoadFromFile(argv[2]);
        View()->repaint();
        std::printf("%ld %ld\n", PeakMiB(), before);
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
    RegisterWrapThreads();
    RegisterHugeParagraphEdits();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete Form1;
    return 0;
}
