// textbox/: the text box behind Memo1.
#include "ParallelWrap.h"

#include "core/Characters.h"

#include <QStringList>

#include <algorithm>
#include <cstring>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// How far back a guessed start looks for a byte that is a character of its own.
constexpr std::int64_t SyncReach = 4096;

} // namespace

TLineWalk::TLineWalk(const TPieceTable &Text, const TLineBreaker &Breaker, TWrapPoint From,
                     std::int64_t ParagraphEnd, std::int64_t Window)
    : text_(Text), breaker_(Breaker), paragraphEnd_(ParagraphEnd), script_(From.Script),
      least_(Window), window_(Window)
{
    Read(From.At);
}

void TLineWalk::Read(std::int64_t From)
{
    base_ = From;
    windowEnd_ = std::min(paragraphEnd_, From + window_);
    ascii_ = ReadAscii();
    if (!ascii_)
        decoded_ = DecodeRange(text_, base_, windowEnd_);
    at_ = 0;
    previous_ = -1;
}

namespace {

// Widens 16 bytes to Out when they are ASCII with no CR or LF, each byte a character of its own
// in either encoding; false when one is not.
bool WidenAscii16(const char *Bytes, char16_t *Out)
{
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Bytes));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                        _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    if (_mm_movemask_epi8(_mm_or_si128(v, breaks)) != 0)
        return false;
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Out), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(Out + 8), _mm_unpackhi_epi8(v, zero));
#else
    for (int i = 0; i < 16; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x80 || IsLineBreakByte(c))
            return false;
        out[i] = c;
    }
#endif
    return true;
}

// The same for any number of bytes, 16 at a time; Out is half written when it fails.
bool WidenAscii(std::string_view Bytes, char16_t *Out)
{
    std::size_t i = 0;
    for (; i + 16 <= Bytes.size(); i += 16)
        if (!WidenAscii16(Bytes.data() + i, Out + i))
            return false;
    if (i == Bytes.size())
        return true;
    // The last few, with NULs after them, which widen as they are.
    char last[16] = {};
    char16_t wide[16];
    std::memcpy(last, Bytes.data() + i, Bytes.size() - i);
    if (!WidenAscii16(last, wide))
        return false;
    std::memcpy(Out + i, wide, (Bytes.size() - i) * sizeof(char16_t));
    return true;
}

} // namespace

// Most of a long line of words is ASCII: there the characters are the bytes widened, with no
// offsets to make or keep, as their offsets are their places.
bool TLineWalk::ReadAscii()
{
    QString &text = decoded_.Text;
    text.resize(qsizetype(windowEnd_ - base_));
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    bool ascii = true;
    text_.Visit(base_, windowEnd_, [&](std::string_view Bytes, TTextEncoding, std::int64_t At) {
        ascii = WidenAscii(Bytes, out + (At - base_));
        return ascii;
    });
    return ascii;
}

std::optional<TWrapPoint> TLineWalk::Next()
{
    while (!ended_) {
        const bool whole = windowEnd_ == paragraphEnd_;
        const std::optional<qsizetype> end =
            breaker_.LineEnd(decoded_.Text, at_, whole, script_, previous_);
        if (!end) {
            // The window ends too soon to tell: read on from this line's start, further when
            // the line is long.
            const std::int64_t start = base_ + Offset(at_);
            window_ = std::max(least_, 2 * (windowEnd_ - start) + 1024);
            Read(start);
            continue;
        }
        if (whole && *end >= decoded_.Text.size()) {
            ended_ = true;
            break;
        }
        previous_ = at_;
        at_ = *end;
        return TWrapPoint{base_ + Offset(at_), script_};
    }
    return std::nullopt;
}

std::int64_t CharacterStartNear(const TPieceTable &Text, std::int64_t Position)
{
    if (Position <= 0 || Position >= Text.Size())
        return Position;
    const TPieceTable::TRun run = Text.RunAt(Position);
    if (run.Encoding == TTextEncoding::Utf8) {
        // A UTF-8 character starts at any byte but a continuation byte.
        while (Position < run.End && (Text.At(Position) & 0xC0) == 0x80)
            ++Position;
        return Position;
    }
    // In code page 950 a byte below 0x80 ends a character, alone or as the second of a pair: a
    // character starts after it, and the characters from there lead to Position.
    const std::int64_t reach = std::max(run.Start, Position - SyncReach);
    std::int64_t sync = Position;
    while (sync > reach && Text.At(sync - 1) >= 0x80)
        --sync;
    if (sync == reach && sync != run.Start)
        return Position; // no sign: the join finds out
    const std::string bytes = Text.Bytes(sync, std::min(run.End, Position + 1));
    const TCharacterReader reader(TTextEncoding::CodePage950);
    std::size_t at = 0;
    while (sync + std::int64_t(at) < Position)
        at += reader.At(bytes, at).Length;
    return sync + std::int64_t(at);
}

namespace {

// The checkpoints of one chain of lines: the first line start at or after each multiple of
// Spacing bytes from Origin.
class TGrid
{
public:
    TGrid(std::int64_t Origin, std::int64_t Spacing) : origin_(Origin), spacing_(Spacing) {}

    void Start(std::int64_t From) { next_ = NextAfter(From); }
    void Add(const TWrapPoint &Point, std::vector<TWrapPoint> &Checkpoints)
    {
        if (Point.At < next_)
            return;
        Checkpoints.push_back(Point);
        next_ = NextAfter(Point.At);
    }

private:
    std::int64_t NextAfter(std::int64_t At) const
    {
        return origin_ + ((At - origin_) / spacing_ + 1) * spacing_;
    }

    std::int64_t origin_;
    std::int64_t spacing_;
    std::int64_t next_ = 0;
};

// Lines that repeat with the text. Where the text from a little before some line start on is the
// same text again Period bytes later, its lines are the same lines again Period bytes later, with
// the same scripts: a line's end depends only on its text, the line before and the script in
// effect. A text of one unit repeated (a word over and over) is the case: wrapped from a guessed
// start its lines keep a phase of their own and never meet the true ones, so the join would wrap
// every part of it itself; this takes them by the repetition instead.
class TRepetition
{
public:
    TRepetition(const TPieceTable &Text, std::int64_t ParagraphEnd)
        : text_(Text), paragraphEnd_(ParagraphEnd)
    {
    }

    // Takes the next true line start. When the lines before it repeat with the text, gives Emit
    // each line start that follows by the repetition, up to the first at or after Until or as
    // far as the text repeats, and returns the last of them.
    template <class TEmit>
    std::optional<TWrapPoint> Follow(const TWrapPoint &At, std::int64_t Until, TEmit &&Emit)
    {
        recent_.push_back(At);
        if (recent_.size() > 2 * MaxCycle + 1)
            recent_.erase(recent_.begin());
        if (++sinceTried_ < TryEvery)
            return std::nullopt;
        sinceTried_ = 0;
        const std::size_t n = recent_.size();
        for (std::size_t cycle = 1; 2 * cycle + 1 <= n; ++cycle) {
            const std::int64_t period = recent_[n - 1].At - recent_[n - 1 - cycle].At;
            if (period > MaxPeriod)
                break;
            // Lines of equal length repeat as a cycle of one line though the text may repeat
            // only every few of them: each cycle is tried in turn.
            if (Repeats(cycle, period))
                if (std::optional<TWrapPoint> last = Jump(cycle, period, Until, Emit))
                    return last;
        }
        return std::nullopt;
    }

private:
    // Lines of at most MaxPeriod bytes; the breaker reads less than Reach past a line's start.
    static constexpr std::size_t MaxCycle = 32;
    static constexpr std::int64_t MaxPeriod = 16 * 1024;
    static constexpr std::int64_t Reach = 64 * 1024;
    static constexpr std::size_t TryEvery = 64;

    // Whether the last two cycles of lines are each Period bytes after the one before.
    bool Repeats(std::size_t Cycle, std::int64_t Period) const
    {
        const std::size_t n = recent_.size();
        for (std::size_t i = n - 1 - 2 * Cycle; i + Cycle < n; ++i)
            if (recent_[i + Cycle].At - recent_[i].At != Period ||
                recent_[i + Cycle].Script != recent_[i].Script)
                return false;
        return true;
    }

    // The first position from From on (up to Limit - Period) whose byte is not the one Period
    // bytes later.
    std::int64_t RepeatsUntil(std::int64_t From, std::int64_t Period, std::int64_t Limit) const
    {
        std::int64_t block = 4096;
        for (std::int64_t x = From; x < Limit - Period;) {
            const std::int64_t length = std::min(block, Limit - Period - x);
            const std::string bytes = text_.Bytes(x, x + length + Period);
            const char *a = bytes.data();
            if (std::memcmp(a, a + Period, std::size_t(length)) != 0) {
                std::int64_t i = 0;
                while (a[i] == a[i + Period])
                    ++i;
                return x + i;
            }
            x += length;
            block = std::min<std::int64_t>(block * 2, 1 << 20);
        }
        return std::max(From, Limit - Period);
    }

    template <class TEmit>
    std::optional<TWrapPoint> Jump(std::size_t Cycle, std::int64_t Period, std::int64_t Until,
                                   TEmit &&Emit)
    {
        const std::size_t base = recent_.size() - 1 - Cycle;
        // From the line before the cycle's first, as that line's end may depend on it.
        const std::int64_t from = recent_[base].At - Period;
        const TPieceTable::TRun run = text_.RunAt(from);
        if (from < run.Start)
            return std::nullopt;
        const std::int64_t limit = std::min({run.End, paragraphEnd_, Until + Reach + 2 * Period});
        // Bytes repeat from `from` to `repeated` + Period, so a line of the cycle's starting
        // at s repeats k periods on while s + k * Period + Reach <= repeated + Period.
        const std::int64_t repeated = RepeatsUntil(from, Period, limit);
        std::optional<TWrapPoint> last;
        for (std::int64_t shift = Period;; shift += Period)
            for (std::size_t j = 1; j <= Cycle; ++j) {
                const std::int64_t lineStart = recent_[base + j - 1].At + shift;
                if (lineStart + Reach > repeated + Period || (last && last->At >= Until)) {
                    if (last)
                        recent_.clear();
                    return last;
                }
                last = TWrapPoint{recent_[base + j].At + shift, recent_[base + j].Script};
                Emit(*last);
            }
    }

    const TPieceTable &text_;
    std::int64_t paragraphEnd_;
    std::vector<TWrapPoint> recent_; // the last true line starts, first to last
    std::size_t sinceTried_ = 0;
};

// Font, taken for the calling thread alone: what is left in its place shares nothing with it.
QFont TakeFont(QFont &Font)
{
    QFont taken{QStringList()};
    taken.swap(Font);
    return taken;
}

// What one thread found of its part, wrapping from its guessed start; a cache line or more of
// its own, as each thread writes its own while the others write theirs.
struct alignas(64) TPart
{
    std::int64_t Begin = 0;         // the guessed start
    std::int64_t End = 0;           // where the next part begins
    std::vector<TWrapPoint> Early;  // every line start near Begin
    std::vector<TWrapPoint> Grid;   // the checkpoints after those
    std::optional<TWrapPoint> Last; // the first line start at or after End
    bool Ended = false;             // the paragraph's last line was reached
};

} // namespace

struct TParallelWrap::TState
{
    TPieceTable Text;
    int Parts = 1;
    // The font, a copy for each part's thread that shares nothing with the others: each thread
    // takes its own, and lets go of it, with the glyphs it found, when it is done.
    std::vector<QFont> Fonts;
    qreal Width = 1;
    TWrapPoint From;
    std::int64_t Target = 0;
    std::int64_t ParagraphEnd = 0;
    std::int64_t Spacing = 1;
    TTuning Tuning;

    std::atomic<bool> Stop{false};
    // Every thread adds to it: on a cache line of its own, and only now and then, or the
    // threads would spend their time passing the line between them.
    alignas(64) std::atomic<std::int64_t> Walked{0};
    static constexpr std::int64_t WalkedStep = 256 * 1024;
    std::optional<TResult> Result;

    // Wraps Part from its start to the first line start at or after its end, keeping what the
    // join needs; Exact when the start is a true line start.
    void WrapPart(TPart &Part, const TLineBreaker &Breaker, TWrapPoint Begin, bool Exact)
    {
        TGrid grid(From.At, Spacing);
        grid.Start(Begin.At);
        TLineWalk walk(Text, Breaker, Begin, ParagraphEnd);
        std::int64_t counted = Begin.At;
        std::int64_t walked = Begin.At;
        const auto count = [&] {
            Walked.fetch_add(walked - counted, std::memory_order_relaxed);
            counted = walked;
        };
        while (!Stop.load(std::memory_order_relaxed)) {
            const std::optional<TWrapPoint> next = walk.Next();
            if (!next) {
                Part.Ended = true;
                break;
            }
            walked = next->At;
            if (walked - counted >= WalkedStep)
                count();
            if (!Exact && next->At < Part.Begin + Tuning.EarlyReach)
                Part.Early.push_back(*next);
            grid.Add(*next, Part.Grid);
            if (next->At >= Part.End) {
                Part.Last = next;
                break;
            }
        }
        count();
    }

    // A part of its own thread: when that fails, the join wraps it all.
    void WrapGuessed(TPart &Part, const QFont &Font) noexcept
    {
        try {
            const TLineBreaker breaker(Font, Width);
            WrapPart(Part, breaker, {Part.Begin, QChar::Script_Common}, false);
        } catch (...) {
            Part.Early.clear();
            Part.Grid.clear();
            Part.Last.reset();
            Part.Ended = false;
        }
    }

    // From the true line start Start, wraps on through Part until the lines meet those its
    // thread found; appends the true checkpoints to Out and says where the next part's true
    // lines begin.
    bool Join(const TPart &Part, const TLineBreaker &Breaker, TWrapPoint Start,
              std::vector<TWrapPoint> &Out, TPart &Joined, int &Shifted)
    {
        std::size_t early = 0;
        std::size_t gridAt = 0;
        const auto found = [&](const TWrapPoint &Point) {
            while (early < Part.Early.size() && Part.Early[early].At < Point.At)
                ++early;
            while (gridAt < Part.Grid.size() && Part.Grid[gridAt].At < Point.At)
                ++gridAt;
            return (early < Part.Early.size() && Part.Early[early] == Point) ||
                   (gridAt < Part.Grid.size() && Part.Grid[gridAt] == Point);
        };
        TGrid grid(From.At, Spacing);
        grid.Start(Start.At);
        std::optional<TLineWalk> walk(std::in_place, Text, Breaker, Start, ParagraphEnd);
        TRepetition repetition(Text, ParagraphEnd);
        TWrapPoint at = Start;
        for (;;) {
            if (Stop.load(std::memory_order_relaxed))
                return false;
            if (found(at)) {
                // Met: the part's own lines are the true ones from here.
                for (const TWrapPoint &point : Part.Grid)
                    if (point.At > at.At)
                        Out.push_back(point);
                Joined.Last = Part.Last;
                Joined.Ended = Part.Ended;
                return true;
            }
            if (at.At >= Part.End) {
                Joined.Last = at;
                return false;
            }
            const std::optional<TWrapPoint> next = walk->Next();
            if (!next) {
                Joined.Ended = true;
                return false;
            }
            at = *next;
            grid.Add(at, Out);
            const auto repeated = repetition.Follow(
                at, Part.End, [&](const TWrapPoint &Point) { grid.Add(Point, Out); });
            if (repeated) {
                at = *repeated;
                walk.emplace(Text, Breaker, at, ParagraphEnd);
                ++Shifted;
            }
        }
    }

    void Compute()
    {
        const std::int64_t length = Target - From.At;
        const int parts = Parts;
        std::vector<TPart> found(static_cast<std::size_t>(parts));
        std::int64_t begin = From.At;
        for (int k = 0; k < parts; ++k) {
            TPart &part = found[std::size_t(k)];
            part.Begin = begin;
            part.End = k + 1 == parts
                           ? Target
                           : std::max(begin + 1,
                                      CharacterStartNear(Text, From.At + length * (k + 1) / parts));
            begin = part.End;
        }
        const QFont font = TakeFont(Fonts.front());
        const TLineBreaker breaker(font, Width);
        TPart first = found.front();
        {
            // Stopped when this thread fails, so that leaving waits for nothing.
            struct TStopper
            {
                std::atomic<bool> &Stop;
                ~TStopper()
                {
                    if (std::uncaught_exceptions() > 0)
                        Stop = true;
                }
            };
            std::vector<std::jthread> threads;
            const TStopper stopper{Stop};
            for (int k = 1; k < parts; ++k)
                threads.emplace_back([this, &found, k] {
                    WrapGuessed(found[std::size_t(k)], TakeFont(Fonts[std::size_t(k)]));
                });
            WrapPart(first, breaker, From, true);
        }
        TResult result;
        result.Parts = parts;
        result.Checkpoints = std::move(first.Grid);
        TPart joined = first;
        for (int k = 1; k < parts && !joined.Ended && joined.Last; ++k) {
            TPart next;
            if (Join(found[std::size_t(k)], breaker, *joined.Last, result.Checkpoints, next,
                     result.Shifted))
                ++result.Met;
            joined = std::move(next);
        }
        if (Stop.load())
            return;
        if (joined.Last &&
            (result.Checkpoints.empty() || result.Checkpoints.back().At < joined.Last->At))
            result.Checkpoints.push_back(*joined.Last);
        result.Complete = joined.Ended;
        Result = std::move(result);
    }
};

TParallelWrap::TParallelWrap(const TPieceTable &Text, const QFont &Font, qreal Width,
                             TWrapPoint From, std::int64_t Target, std::int64_t ParagraphEnd,
                             std::int64_t Spacing, const TTuning &Tuning,
                             std::function<void()> Done)
    : state_(std::make_unique<TState>()), from_(From),
      target_(std::clamp(Target, From.At, ParagraphEnd))
{
    TState &state = *state_;
    state.Text = Text;
    state.Width = Width;
    state.From = From;
    state.Target = target_;
    state.ParagraphEnd = ParagraphEnd;
    state.Spacing = Spacing;
    state.Tuning = Tuning;
    state.Tuning.Threads = std::max(1, Tuning.Threads);
    state.Parts = int(std::clamp<std::int64_t>((target_ - From.At) /
                                                   std::max<std::int64_t>(1, Tuning.MinimumPart),
                                               1, state.Tuning.Threads));
    for (int k = 0; k < state.Parts; ++k)
        state.Fonts.push_back(UnsharedFont(Font));
    thread_ = std::thread([this, state = state_.get(), done = std::move(Done)] {
        try {
            state->Compute();
        } catch (...) {
            // Out of memory: nothing is found, and the box wraps as it goes.
            state->Result.reset();
        }
        finished_.store(true, std::memory_order_release);
        try {
            if (done)
                done();
        } catch (...) {
            // Only a wake-up: the result is taken all the same when next looked for.
        }
    });
}

TParallelWrap::~TParallelWrap()
{
    state_->Stop = true;
    if (thread_.joinable())
        thread_.join();
}

std::int64_t TParallelWrap::Left() const
{
    return std::max<std::int64_t>(0, target_ - from_.At - state_->Walked.load());
}

std::optional<TParallelWrap::TResult> TParallelWrap::Take()
{
    if (!Finished())
        return std::nullopt;
    return std::move(state_->Result);
}

std::optional<TParallelWrap::TResult>
TParallelWrap::Run(const TPieceTable &Text, const QFont &Font, qreal Width, TWrapPoint From,
                   std::int64_t Target, std::int64_t ParagraphEnd, std::int64_t Spacing,
                   const TTuning &Tuning)
{
    TParallelWrap wrap(Text, Font, Width, From, Target, ParagraphEnd, Spacing, Tuning);
    wrap.thread_.join();
    return wrap.Take();
}
