// The line breaker alone on long paragraphs of the text it measures itself: words, Chinese with
// its punctuation, and the two mixed. One figure per text: nanoseconds per character.

#include "textbox/LineBreaker.h"
#include "widgets/Font.h"
#include "widgets/QtBridge.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <random>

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

} // namespace

BENCHMARK(English)->Unit(benchmark::kMillisecond);
BENCHMARK(Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK(Mixed)->Unit(benchmark::kMillisecond);

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
