// The line breaker alone on long paragraphs of the text it measures itself: words, Chinese with
// its punctuation, and the two mixed. One figure per text: nanoseconds per character. Then one
// wrapping thread's whole work on a long line of words (its bytes decoded, its lines found, its
// checkpoints kept), alone and beside others doing the same: nanoseconds per byte, of each.

#include "textbox/LineBreaker.h"
#include "textbox/ParallelWrap.h"
#include "widgets/Font.h"
#include "widgets/QtBridge.h"

#include <QGuiApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>

#include <sys/resource.h>

namespace {

// Characters picked in no order from Alphabet, 1 MiB of them.
QString Paragraph(const QStringList &Alphabet)
{
    std::minstd_rand random(1);
    QString text;
    while (text.size() < 1024 * 1024)
        text += Alphabet[qsizetype(random() % std::uint32_t(Alphabet.size()))];
    return text;
}

// One pass over the paragraph, line after line; the number of lines.
[[gnu::noinline]] qsizetype Pass(const TLineBreaker &Breaker, const QString &Text)
{
    qsizetype lines = 0;
    TLineBreaker::TScript script = QChar::Script_Common;
    for (qsizetype at = 0, previous = -1; at < Text.size(); ++lines) {
        const qsizetype end = *Breaker.LineEnd(Text, at, true, script, previous);
        previous = at;
        at = end;
    }
    return lines;
}

// The same once before the timing, as the tables fill when characters are first seen: apart,
// so that an instruction count can leave it out (callgrind --toggle-collect='*::Pass(*').
[[gnu::noinline]] void FirstPass(const TLineBreaker &Breaker, const QString &Text)
{
    TLineBreaker::TScript script = QChar::Script_Common;
    for (qsizetype at = 0, previous = -1; at < Text.size();) {
        const qsizetype end = *Breaker.LineEnd(Text, at, true, script, previous);
        previous = at;
        at = end;
    }
}

void Wrap(benchmark::State &State, const QString &Text)
{
    const TLineBreaker breaker(ToQFont(TFont()), 400);
    FirstPass(breaker, Text);
    qsizetype lines = 0;
    for (auto _ : State)
        benchmark::DoNotOptimize(lines = Pass(breaker, Text));
    State.counters["ns_per_character"] =
        benchmark::Counter(double(Text.size()) * double(State.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    State.counters["characters"] = double(Text.size());
    State.counters["lines"] = double(lines);
}

void English(benchmark::State &State)
{
    static const QString text = [] {
        const QStringList words = QStringLiteral("the quick brown fox jumps over a lazy dog, and "
                                                 "then; some Longer words.")
                                      .split(u' ');
        std::minstd_rand random(1);
        QString out;
        while (out.size() < 1024 * 1024)
            out += words[qsizetype(random() % std::uint32_t(words.size()))] + u' ';
        return out;
    }();
    Wrap(State, text);
}

void Chinese(benchmark::State &State)
{
    static const QString text = Paragraph(
        QStringLiteral("中 文 字 的 一 行 沒 有 空 白 開 啟 檔 案 ， 。 「 」 、").split(u' '));
    Wrap(State, text);
}

void Mixed(benchmark::State &State)
{
    static const QString text = Paragraph(
        {QStringLiteral("中"), QStringLiteral("文"), QStringLiteral("，"), QStringLiteral("。"),
         QStringLiteral("word"), QStringLiteral("the"), QStringLiteral(" "), QStringLiteral(" ")});
    Wrap(State, text);
}

// Words of many lengths in no order, as view_bench writes its long lines: 1 MiB of them over and
// over, 64 MiB in all.
const TPieceTable &LineOfWords()
{
    static const TPieceTable text = [] {
        static const char *const words[] = {"a",    "to",   "the",    "quick,", "brown",  "fox",
                                            "over", "lazy", "dog's",  "under",  "about",  "text;",
                                            "I",    "more", "words.", "long",   "longer", "box"};
        std::mt19937 random(1);
        std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
        std::string unit;
        while (unit.size() < (1 << 20))
            unit += std::string(words[pick(random)]) + ' ';
        std::string bytes;
        while (bytes.size() < (64 << 20))
            bytes += unit;
        return TPieceTable(bytes, TTextEncoding::Utf8);
    }();
    return text;
}

// One wrapping thread's work over the whole line, as the box hands it to a thread of its own,
// with the font the box holds; its time.
double WrapSeconds(const TPieceTable &Text, const QFont &Font)
{
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t end = Text.Size();
    const auto found = TParallelWrap::Run(Text, Font, 400, TWrapPoint{0}, end, end, 4096,
                                          TParallelWrap::TTuning{});
    benchmark::DoNotOptimize(found);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ProcessSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Threads wrapping the same line side by side with one font, as the parts of one long wrap
// are: the time the slowest takes, and the processor time each takes on average, which the
// other programs on the machine change less.
void Beside(benchmark::State &State)
{
    const TPieceTable &text = LineOfWords();
    const QFont font = ToQFont(TFont());
    const int threads = int(State.range(0));
    WrapSeconds(text, font);
    double processor = 0;
    for (auto _ : State) {
        std::vector<double> seconds(std::size_t(threads), 0);
        const double before = ProcessSeconds();
        {
            std::vector<std::jthread> running;
            running.reserve(std::size_t(threads));
            for (int k = 0; k < threads; ++k)
                running.emplace_back([&text, &font, &seconds, k] {
                    seconds[std::size_t(k)] = WrapSeconds(text, font);
                });
        }
        processor += (ProcessSeconds() - before) / threads;
        State.SetIterationTime(*std::max_element(seconds.begin(), seconds.end()));
    }
    const double bytes = double(text.Size()) * double(State.iterations());
    State.counters["ns_per_byte"] =
        benchmark::Counter(bytes, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    State.counters["cpu_ns_per_byte"] = processor * 1e9 / bytes;
    State.counters["threads"] = threads;
}

// What a wrapping thread does before it wraps: a breaker of its own made, its tables filled
// for the characters of a line of words.
void Start(benchmark::State &State)
{
    const QFont font = ToQFont(TFont());
    const QString line = QStringLiteral("the quick brown fox jumps over a lazy dog, and then; "
                                        "some Longer words.");
    for (auto _ : State) {
        double seconds = 0;
        std::jthread([&font, &line, &seconds] {
            const auto start = std::chrono::steady_clock::now();
            const TLineBreaker breaker(font, 400);
            TLineBreaker::TScript script = QChar::Script_Common;
            benchmark::DoNotOptimize(breaker.LineEnd(line, 0, true, script));
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }).join();
        State.SetIterationTime(seconds);
    }
}

void BesideCounts(benchmark::internal::Benchmark *Bench)
{
    const int all = std::max(1, QThread::idealThreadCount());
    for (int threads : {1, 2, 4})
        if (threads < all)
            Bench->Arg(threads);
    Bench->Arg(all);
}

} // namespace

BENCHMARK(English)->Unit(benchmark::kMillisecond);
BENCHMARK(Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK(Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(Start)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Beside)
    ->Apply(BesideCounts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
