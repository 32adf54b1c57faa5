// textbox/: the text box behind Memo1.
#pragma once

#include "LineBreaker.h"
#include "ParallelWrap.h"
#include "core/TextDecoding.h"
#include "core/TextDocument.h"

#include <QFont>
#include <QList>
#include <QTextLayout>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// A line as the box shows it: [Start, End) of the bytes, its trailing spaces included, in the
// paragraph [ParagraphStart, ParagraphEnd) that ends before a CR LF or at the text's end.
struct TLine
{
    std::int64_t Start = 0;
    std::int64_t End = 0;
    std::int64_t ParagraphStart = 0;
    std::int64_t ParagraphEnd = 0;

    bool EndsParagraph() const { return End == ParagraphEnd; }
    bool operator==(const TLine &) const = default;
};

// A line laid out for drawing: its characters, and a layout of them alone. With the input
// method's text shown in it the layout may hold more than one line.
struct TLaidLine
{
    TLine Line;
    TDecoded Decoded;
    QTextLayout Layout;
    qreal Height = 0;
    qsizetype PreeditAt = -1; // where in Decoded the input method's text stands, if here
    int PreeditLength = 0;
    int PreeditCursor = 0; // where in it the caret stands

    // Where the character at Index of Decoded is in Layout, which holds the input method's text
    // too; and where the caret there is drawn, within that text where it stands.
    int LayoutIndex(qsizetype Index) const
    {
        return int(PreeditAt >= 0 && Index > PreeditAt ? Index + PreeditLength : Index);
    }
    int CaretIndex(qsizetype Index) const
    {
        return LayoutIndex(Index) + (PreeditAt >= 0 && Index == PreeditAt ? PreeditCursor : 0);
    }
};

// How the box lays out a line's characters: tab stops every 80 pixels, as in the toolkit's text
// edit, and the paragraph's direction.
QTextOption LineOption(Qt::LayoutDirection Direction);

// The lines of a document as the box wraps them, found where they are asked for. For each
// paragraph looked at it keeps some line starts about every Spacing bytes (checkpoints), from
// which any line of it is found again by wrapping a few kilobytes; the lines between two
// checkpoints, and the lines being drawn, are kept while they are in use. An edit keeps the
// checkpoints before it and moves those after it; the moved ones count again once the lines
// wrapped anew from before the edit meet one of them, as greedy wrapping then goes on as before.
class TLineLayout
{
public:
    static constexpr std::int64_t Spacing = 4096;

    explicit TLineLayout(const TTextDocument &Document);
    ~TLineLayout();

    // The font and the width lines wrap at; forgets every line.
    void SetFormat(const QFont &TextFont, qreal WrapWidth);
    // The same once the lines up to Position are found on the threads, for a format whose
    // lines far into a long paragraph would be a long wait: the lines of the format in use stay
    // until then. TakePreparedFormat takes the new format in once it is ready, and says so.
    void PrepareFormat(const QFont &TextFont, qreal WrapWidth, std::int64_t Position);
    bool TakePreparedFormat();
    bool Preparing() const { return prepared_ != nullptr; }
    const QFont &Font() const { return font_; }
    qreal Width() const { return width_; }

    // The document's text was replaced as a whole, or one range of it changed. An edit keeps
    // every line start it does not change; when memory runs out, every line is forgotten.
    void Reset();
    void Edited(const TTextChange &Change) noexcept;

    // The line that shows Position: at a line's end that is not its paragraph's, the next one.
    // With the input method's text shown, the lines it is wrapped anew with count as one.
    TLine LineAt(std::int64_t Position);
    std::optional<TLine> Next(const TLine &Line);
    std::optional<TLine> Previous(const TLine &Line);
    // Count lines further down (up when negative), stopping at the first or last line.
    TLine Offset(const TLine &Line, int Count);

    // The line ready to draw, kept alive while held. The direction of its paragraph, as its
    // first letter decides.
    std::shared_ptr<const TLaidLine> Laid(const TLine &Line);
    Qt::LayoutDirection Direction(const TLine &Line);

    // The input method's text, shown at At with the caret Cursor characters into it; empty for
    // none. As in the toolkit's text edit, the rest of the paragraph wraps anew round it: from
    // At's line on, until the lines meet those without it, they are one line here. They are
    // PreeditReach lines past At's at most: where none meets a line start before that (in
    // letters all of one width, none ever does), they end there.
    void SetPreedit(std::int64_t At, const QString &Text, int Cursor,
                    const QList<QTextLayout::FormatRange> &Formats);
    static constexpr int PreeditReach = 32;

    // Finds more line starts of the paragraph holding Position, until the time given; false
    // when all of them are known.
    bool FollowUntil(std::int64_t Position, std::chrono::steady_clock::time_point Until);

    // The bytes of Position's paragraph still to wrap before the line at Position is found
    // from a known line start; WrapTowards wraps them until the time given and says how many
    // are left.
    std::int64_t Unwrapped(std::int64_t Position);
    std::int64_t WrapTowards(std::int64_t Position, std::chrono::steady_clock::time_point Until);

    // Stretches of a paragraph this long or longer are wrapped on this many threads, the
    // window's own thread going on meanwhile; Wrapping says that they are at it.
    void SetWrapThreads(const TParallelWrap::TTuning &Tuning,
                        std::int64_t FromBytes = ParallelBytes);
    bool Wrapping() const { return job_ != nullptr || prepared_ != nullptr; }
    // Called on a wrapping thread when it is done, for whoever waits to look again at once.
    std::function<void()> WrapDone;
    static constexpr std::int64_t ParallelBytes = 1 << 20;

private:
    struct TCheckpoint : TWrapPoint
    {
        // Moved, and wrapped apart from the moved one before it: it counts only once met.
        bool Apart = false;
    };
    struct TParagraph
    {
        std::int64_t Start = 0;
        std::int64_t End = 0;
        std::vector<TCheckpoint> Known; // Known.front() is the paragraph's start
        bool Complete = false;          // Known reaches the last line
        std::vector<TCheckpoint> Moved; // from before an edit, not yet met again
        bool MovedComplete = false;
        std::optional<Qt::LayoutDirection> Direction;
        std::uint64_t Used = 0;
    };
    // The line starts from one checkpoint to the next, or to the paragraph's end.
    struct TSegment
    {
        std::vector<std::int64_t> Starts;
        std::int64_t End = 0;
        std::uint64_t Used = 0;
    };

    void Adjust(const TTextChange &Change);
    // Wraps on from an edit until the lines meet those from before it, or for MeetReach bytes.
    static constexpr std::int64_t MeetReach = 4 * Spacing;
    void Meet(TParagraph &Paragraph, const TTextChange &Change);
    TParagraph &ParagraphAt(std::int64_t Position);
    // The line starts from Known[Index] on, to the next checkpoint; the next checkpoint, when
    // there was none, is added. Whole: the paragraph's end is reached.
    const TSegment &Segment(TParagraph &Paragraph, std::size_t Index);
    std::size_t SegmentIndex(TParagraph &Paragraph, std::int64_t Position);
    void Follow(TParagraph &Paragraph);
    TLineBreaker &Breaker();
    void Trim();
    // Wraps Paragraph towards Target on the threads until the time given, or on this thread
    // when the stretch is short; false when it is not there yet.
    bool Advance(TParagraph &Paragraph, std::int64_t Target,
                 std::chrono::steady_clock::time_point Until);
    // Takes in what the threads found, once they are done.
    void Collect();
    void Append(TParagraph &Paragraph, const TParallelWrap::TResult &Found);
    void StopWrapping() noexcept;

    const TTextDocument &document_;
    QFont font_;
    qreal width_ = 1;
    std::unique_ptr<TLineBreaker> breaker_;
    std::map<std::int64_t, TParagraph> paragraphs_; // by start
    std::map<std::int64_t, TSegment> segments_;     // by the checkpoint they start at
    std::map<std::int64_t, std::shared_ptr<TLaidLine>> laid_;
    std::uint64_t clock_ = 0;

    TParallelWrap::TTuning tuning_;
    std::int64_t parallelBytes_ = ParallelBytes;
    std::unique_ptr<TParallelWrap> job_;
    std::int64_t jobParagraph_ = -1; // the start of the paragraph it wraps

    struct TPreparedFormat
    {
        QFont Font;
        qreal Width = 1;
        std::int64_t Position = 0;
        std::int64_t ParagraphStart = 0;
        std::int64_t ParagraphEnd = 0;
        std::unique_ptr<TParallelWrap> Job;
    };
    void StartPrepared();
    std::unique_ptr<TPreparedFormat> prepared_;

    // The line that shows Position without the input method's text.
    TLine WrappedLineAt(std::int64_t Position);
    // The lines the input method's text is wrapped with, as one, once found.
    std::optional<TLine> PreeditLine();
    TLine FindPreeditLine();

    std::int64_t preeditAt_ = -1;
    QString preedit_;
    int preeditCursor_ = 0;
    QList<QTextLayout::FormatRange> preeditFormats_;
    std::optional<TLine> preeditLine_;
};
