#pragma once

#include "WholeLayout.h"
#include "textbox/LineBreaker.h"

#include <vector>

// Where QTextLayout starts the lines of Text laid out whole, as the box wraps.
inline std::vector<qsizetype> WholeLayoutStarts(const QString &Text, const QFont &Font, qreal Width)
{
    const std::unique_ptr<QTextLayout> layout = LaidOutWhole(Text, Font, Width);
    std::vector<qsizetype> starts;
    starts.reserve(std::size_t(layout->lineCount()));
    for (int i = 0; i < layout->lineCount(); ++i)
        starts.push_back(layout->lineAt(i).textStart());
    return starts;
}

// Where the line breaker starts them, one line after another from the start, and the script in
// effect at each start when Scripts is given.
inline std::vector<qsizetype> BreakerStarts(const QString &Text, const QFont &Font, qreal Width,
                                            std::vector<TLineBreaker::TScript> *Scripts = nullptr)
{
    const TLineBreaker breaker(Font, Width);
    std::vector<qsizetype> starts;
    TLineBreaker::TScript script = QChar::Script_Common;
    qsizetype at = 0;
    qsizetype previous = -1;
    for (;;) {
        starts.push_back(at);
        if (Scripts)
            Scripts->push_back(script);
        const std::optional<qsizetype> end = breaker.LineEnd(Text, at, true, script, previous);
        previous = at;
        if (!end || *end >= Text.size())
            break;
        at = *end;
    }
    return starts;
}
