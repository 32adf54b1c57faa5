// textbox/: the text box behind Memo1.
#pragma once

#include "LineBreaker.h"
#include "core/PieceTable.h"
#include "core/TextDecoding.h"

#include <QFont>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// A line start and the script in effect there: from it the lines after it are found again.
struct TWrapPoint
{
    std::int64_t At = 0;
    TLineBreaker::TScript Script = QChar::Script_Common;
    bool operator==(const TWrapPoint &) const = default;
};

// The greedy lines of a paragraph, one after another, from a line start known to be one.
class TLineWalk
{
public:
    // Window: how much of the paragraph one decoding reads at the least.
    TLineWalk(const TPieceTable &Text, const TLineBreaker &Breaker, TWrapPoint From,
              std::int64_t ParagraphEnd, std::int64_t Window = 64 * 1024);

    // The start of the next line; nothing once the line walked is the paragraph's last.
    std::optional<TWrapPoint> Next();

private:
    void Read(std::int64_t From);
    bool ReadAscii();
    // Where the character at Index of the window starts, from the window's start.
    std::int64_t Offset(qsizetype Index) const
    {
        return ascii_ ? Index : decoded_.Offsets[std::size_t(Index)];
    }

    const TPieceTable &text_;
    const TLineBreaker &breaker_;
    std::int64_t paragraphEnd_;
    TLineBreaker::TScript script_;
    std::int64_t base_ = 0;      // where the decoded window starts
    std::int64_t windowEnd_ = 0; // and ends
    std::int64_t least_;         // the least a window reads
    std::int64_t window_;        // how much the next window reads
    TDecoded decoded_;
    bool ascii_ = false;      // each byte of the window is its character: no offsets kept
    qsizetype at_ = 0;        // the line start in the window
    qsizetype previous_ = -1; // the line before, when it is in the window
    bool ended_ = false;
};

// Where a character of Text starts at or just after Position, as far as the bytes near it tell;
// a guess where a code page 950 run gives no sign.
std::int64_t CharacterStartNear(const TPieceTable &Text, std::int64_t Position);

// The line starts of a long stretch of a paragraph found on several threads, exactly as one
// thread would find them. Greedy wrapping finds a line only from the line before it, but two
// wrappings of the same text that meet at one line start (with the same script there) agree from
// there on. So the stretch is cut in parts, each wrapped on a thread of its own from a guessed
// start; then, from the true end of part k-1, part k is wrapped on until a line start lands on
// one of those its own thread found, after which that thread's lines are the true ones. Where
// they never meet (equal-width characters with no space shift for ever), the join wraps the part
// itself, but for a text that repeats, whose lines it takes by the repetition. The text is a copy,
// so that the box may change its own meanwhile.
//
// The result is checkpoints: the first line start at or after each multiple of Spacing bytes
// from the stretch's start, and the line start at or after Target (the paragraph's end when the
// text up to there is one line).
class TParallelWrap
{
public:
    struct TResult
    {
        std::vector<TWrapPoint> Checkpoints; // after From, first to last
        bool Complete = false; // from the last one on, the lines reach the paragraph's end
        int Parts = 1;         // how many threads wrapped
        int Met = 0;           // how many joins met the lines their part's thread found
        int Shifted = 0;       // how many times a join took lines by the text's repetition
    };
    struct TTuning
    {
        int Threads = 1;
        std::int64_t MinimumPart = 256 * 1024; // a part is worth a thread from this size on
        // How far from its guessed start a part keeps every line start it finds, for the join
        // to meet: greedy wrapping meets within a line or two, so past it only checkpoints.
        std::int64_t EarlyReach = 64 * 1024;
    };

    // Done, when given, is called on the wrapping thread once Finished holds.
    TParallelWrap(const TPieceTable &Text, const QFont &Font, qreal Width, TWrapPoint From,
                  std::int64_t Target, std::int64_t ParagraphEnd, std::int64_t Spacing,
                  const TTuning &Tuning, std::function<void()> Done = {});
    // Stops the threads and waits for them: each stops within a line.
    ~TParallelWrap();
    TParallelWrap(const TParallelWrap &) = delete;
    TParallelWrap &operator=(const TParallelWrap &) = delete;

    std::int64_t From() const { return from_.At; }
    std::int64_t Target() const { return target_; }
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // How many bytes are still to wrap, roughly: for a progress shown meanwhile.
    std::int64_t Left() const;
    // What was found, once Finished; nothing when it failed (out of memory).
    std::optional<TResult> Take();

    // The result computed on the calling thread, for comparison and for a single core.
    static std::optional<TResult> Run(const TPieceTable &Text, const QFont &Font, qreal Width,
                                      TWrapPoint From, std::int64_t Target,
                                      std::int64_t ParagraphEnd, std::int64_t Spacing,
                                      const TTuning &Tuning);

private:
    struct TState;
    std::unique_ptr<TState> state_; // what the thread works on; it is joined before this goes
    TWrapPoint from_;
    std::int64_t target_ = 0;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};
