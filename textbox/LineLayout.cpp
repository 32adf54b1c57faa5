// textbox/: the text box behind Memo1.
#include "LineLayout.h"

#include <QThread>

#include <algorithm>
#include <optional>
#include <thread>

namespace {

constexpr std::size_t KeptParagraphs = 4096;
constexpr std::size_t KeptSegments = 512;
constexpr std::size_t KeptLaid = 256;
// How far a paragraph is read for the letter that gives its direction.
constexpr std::int64_t DirectionReach = 64 * 1024;

} // namespace

TLineLayout::TLineLayout(const TTextDocument &Document) : document_(Document)
{
    tuning_.Threads = std::max(1, QThread::idealThreadCount());
}

TLineLayout::~TLineLayout() = default;

void TLineLayout::SetWrapThreads(const TParallelWrap::TTuning &Tuning, std::int64_t FromBytes)
{
    StopWrapping();
    tuning_ = Tuning;
    parallelBytes_ = std::max<std::int64_t>(1, FromBytes);
}

void TLineLayout::StopWrapping() noexcept
{
    job_.reset();
    jobParagraph_ = -1;
}

void TLineLayout::Collect()
{
    if (!job_ || !job_->Finished())
        return;
    std::optional<TParallelWrap::TResult> result = job_->Take();
    const std::int64_t from = job_->From();
    const auto found = paragraphs_.find(jobParagraph_);
    StopWrapping();
    // The paragraph may have gone meanwhile, or been wrapped on without the threads.
    if (!result || found == paragraphs_.end())
        return;
    TParagraph &paragraph = found->second;
    if (paragraph.Complete || paragraph.Known.back().At < from)
        return;
    Append(paragraph, *result);
    std::erase_if(paragraph.Moved, [&paragraph](const TCheckpoint &C) {
        return paragraph.Complete || C.At <= paragraph.Known.back().At;
    });
}

void TLineLayout::Append(TParagraph &Paragraph, const TParallelWrap::TResult &Found)
{
    // Every line start found is a true one: those past the ones known meanwhile go on.
    const std::int64_t known = Paragraph.Known.back().At;
    for (const TWrapPoint &checkpoint : Found.Checkpoints)
        if (checkpoint.At > known)
            Paragraph.Known.push_back({checkpoint});
    Paragraph.Complete = Found.Complete;
}

bool TLineLayout::Advance(TParagraph &Paragraph, std::int64_t Target,
                          std::chrono::steady_clock::time_point Until)
{
    Collect();
    const auto there = [&] { return Paragraph.Complete || Paragraph.Known.back().At >= Target; };
    if (there())
        return true;
    const TCheckpoint from = Paragraph.Known.back();
    if (tuning_.Threads > 1 && std::min(Target, Paragraph.End) - from.At >= parallelBytes_) {
        if (!job_ || jobParagraph_ != Paragraph.Start || job_->From() > from.At ||
            job_->Target() < std::min(Target, Paragraph.End)) {
            StopWrapping();
            job_ = std::make_unique<TParallelWrap>(document_.Text(), font_, width_, from, Target,
                                                   Paragraph.End, Spacing, tuning_, WrapDone);
            jobParagraph_ = Paragraph.Start;
        }
        while (!job_->Finished() && std::chrono::steady_clock::now() < Until)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        Collect();
        return there();
    }
    while (!there() && std::chrono::steady_clock::now() < Until)
        Segment(Paragraph, Paragraph.Known.size() - 1);
    return there();
}

void TLineLayout::SetFormat(const QFont &TextFont, qreal WrapWidth)
{
    prepared_.reset();
    font_ = TextFont;
    width_ = std::max<qreal>(1, WrapWidth);
    breaker_.reset();
    Reset();
}

void TLineLayout::PrepareFormat(const QFont &TextFont, qreal WrapWidth, std::int64_t Position)
{
    StopWrapping();
    auto prepared = std::make_unique<TPreparedFormat>();
    prepared->Font = TextFont;
    prepared->Width = std::max<qreal>(1, WrapWidth);
    prepared->Position = std::clamp<std::int64_t>(Position, 0, document_.Size());
    prepared_ = std::move(prepared);
    StartPrepared();
}

void TLineLayout::StartPrepared()
{
    // From the paragraph's start, the one line start known in a format with no lines yet.
    TPreparedFormat &prepared = *prepared_;
    const TPieceTable &text = document_.Text();
    prepared.Position = std::min(prepared.Position, text.Size());
    prepared.ParagraphStart = text.ParagraphStart(prepared.Position);
    prepared.ParagraphEnd = text.ParagraphEnd(prepared.Position);
    prepared.Job.reset();
    prepared.Job = std::make_unique<TParallelWrap>(
        text, prepared.Font, prepared.Width, TWrapPoint{prepared.ParagraphStart}, prepared.Position,
        prepared.ParagraphEnd, Spacing, tuning_, WrapDone);
}

bool TLineLayout::TakePreparedFormat()
{
    if (!prepared_ || !prepared_->Job->Finished())
        return false;
    const std::unique_ptr<TPreparedFormat> prepared = std::move(prepared_);
    const std::optional<TParallelWrap::TResult> result = prepared->Job->Take();
    SetFormat(prepared->Font, prepared->Width);
    if (result)
        Append(ParagraphAt(prepared->ParagraphStart), *result);
    return true;
}

void TLineLayout::Reset()
{
    StopWrapping();
    if (prepared_) {
        // A text in place of the old has no lines to keep: the new format holds from now.
        font_ = prepared_->Font;
        width_ = prepared_->Width;
        breaker_.reset();
        prepared_.reset();
    }
    paragraphs_.clear();
    segments_.clear();
    laid_.clear();
    preeditLine_.reset();
}

TLineBreaker &TLineLayout::Breaker()
{
    if (!breaker_)
        breaker_ = std::make_unique<TLineBreaker>(font_, width_);
    return *breaker_;
}

void TLineLayout::Trim()
{
    if (paragraphs_.size() < KeptParagraphs)
        return;
    // The paragraphs used least lately go; finding any of them again costs a scan for its breaks.
    std::vector<std::uint64_t> uses;
    for (const auto &[start, paragraph] : paragraphs_)
        uses.push_back(paragraph.Used);
    std::nth_element(uses.begin(), uses.begin() + std::ptrdiff_t(uses.size() / 2), uses.end());
    const std::uint64_t median = uses[uses.size() / 2];
    std::erase_if(paragraphs_, [median](const auto &Entry) { return Entry.second.Used < median; });
}

TLineLayout::TParagraph &TLineLayout::ParagraphAt(std::int64_t Position)
{
    const TPieceTable &text = document_.Text();
    Position = std::clamp<std::int64_t>(Position, 0, text.Size());
    auto found = paragraphs_.upper_bound(Position);
    if (found != paragraphs_.begin() && Position <= std::prev(found)->second.End) {
        TParagraph &paragraph = std::prev(found)->second;
        paragraph.Used = ++clock_;
        return paragraph;
    }
    // Between the CR and the LF of a break is the end of the paragraph before it.
    if (Position > 0 && Position < text.Size() && text.At(Position) == '\n' &&
        text.At(Position - 1) == '\r')
        return ParagraphAt(Position - 1);
    Trim();
    TParagraph paragraph;
    paragraph.Start = text.ParagraphStart(Position);
    paragraph.End = text.ParagraphEnd(Position);
    paragraph.Known.push_back({paragraph.Start});
    paragraph.Used = ++clock_;
    return paragraphs_.insert_or_assign(paragraph.Start, std::move(paragraph)).first->second;
}

const TLineLayout::TSegment &TLineLayout::Segment(TParagraph &Paragraph, std::size_t Index)
{
    const TCheckpoint from = Paragraph.Known[Index];
    const bool last = Index + 1 == Paragraph.Known.size();
    if (!last || Paragraph.Complete) {
        auto found = segments_.find(from.At);
        if (found != segments_.end()) {
            found->second.Used = ++clock_;
            return found->second;
        }
    }
    if (segments_.size() > KeptSegments)
        segments_.clear();
    const std::int64_t limit = last ? -1 : Paragraph.Known[Index + 1].At;
    TSegment segment;
    segment.Starts.push_back(from.At);
    TLineWalk walk(document_.Text(), Breaker(), from, Paragraph.End, Spacing + 1024);
    for (;;) {
        const std::optional<TWrapPoint> found = walk.Next();
        if (!found) {
            segment.End = Paragraph.End;
            if (last)
                Paragraph.Complete = true;
            break;
        }
        const std::int64_t next = found->At;
        if (limit >= 0 && next >= limit) {
            segment.End = limit;
            break;
        }
        if (limit < 0) {
            // Past the last checkpoint: the lines meet those from before an edit again, or are
            // far enough on for the next checkpoint.
            auto &moved = Paragraph.Moved;
            moved.erase(moved.begin(),
                        std::find_if(moved.begin(), moved.end(),
                                     [next](const TCheckpoint &C) { return C.At >= next; }));
            if (!moved.empty() && moved.front().At == next) {
                // The lines from here on are those from before, up to any wrapped apart.
                const auto met = std::find_if(moved.begin() + 1, moved.end(),
                                              [](const TCheckpoint &C) { return C.Apart; });
                segment.End = next;
                Paragraph.Known.insert(Paragraph.Known.end(), moved.begin(), met);
                moved.erase(moved.begin(), met);
                Paragraph.Complete = moved.empty() && Paragraph.MovedComplete;
                break;
            }
            if (next >= from.At + Spacing) {
                segment.End = next;
                Paragraph.Known.push_back({*found});
                break;
            }
        }
        segment.Starts.push_back(next);
    }
    segment.Used = ++clock_;
    return segments_.insert_or_assign(from.At, std::move(segment)).first->second;
}

std::size_t TLineLayout::SegmentIndex(TParagraph &Paragraph, std::int64_t Position)
{
    while (!Paragraph.Complete && Paragraph.Known.back().At < Position)
        Segment(Paragraph, Paragraph.Known.size() - 1);
    const auto after = std::upper_bound(
        Paragraph.Known.begin(), Paragraph.Known.end(), Position,
        [](std::int64_t At, const TCheckpoint &Checkpoint) { return At < Checkpoint.At; });
    return std::size_t(after - Paragraph.Known.begin()) - 1;
}

TLine TLineLayout::LineAt(std::int64_t Position)
{
    const TLine line = WrappedLineAt(Position);
    const std::optional<TLine> merged = PreeditLine();
    if (merged && line.ParagraphStart == merged->ParagraphStart && line.Start >= merged->Start &&
        (line.Start < merged->End || line.Start == merged->Start))
        return *merged;
    return line;
}

TLine TLineLayout::WrappedLineAt(std::int64_t Position)
{
    TParagraph &paragraph = ParagraphAt(Position);
    Position = std::clamp(Position, paragraph.Start, paragraph.End);
    const TSegment &segment = Segment(paragraph, SegmentIndex(paragraph, Position));
    const auto after = std::upper_bound(segment.Starts.begin(), segment.Starts.end(), Position);
    const std::int64_t start = *std::prev(after);
    const std::int64_t end = after == segment.Starts.end() ? segment.End : *after;
    return TLine{start, end, paragraph.Start, paragraph.End};
}

std::optional<TLine> TLineLayout::Next(const TLine &Line)
{
    if (!Line.EndsParagraph())
        return LineAt(Line.End);
    if (Line.ParagraphEnd >= document_.Size())
        return std::nullopt;
    return LineAt(Line.ParagraphEnd + 2);
}

std::optional<TLine> TLineLayout::Previous(const TLine &Line)
{
    if (Line.Start > Line.ParagraphStart)
        return LineAt(Line.Start - 1);
    if (Line.ParagraphStart == 0)
        return std::nullopt;
    return LineAt(Line.ParagraphStart - 2);
}

TLine TLineLayout::Offset(const TLine &Line, int Count)
{
    TLine line = Line;
    for (; Count > 0; --Count) {
        const std::optional<TLine> next = Next(line);
        if (!next)
            break;
        line = *next;
    }
    for (; Count < 0; ++Count) {
        const std::optional<TLine> previous = Previous(line);
        if (!previous)
            break;
        line = *previous;
    }
    return line;
}

bool TLineLayout::FollowUntil(std::int64_t Position, std::chrono::steady_clock::time_point Until)
{
    TParagraph &paragraph = ParagraphAt(Position);
    // The threads' work is only looked at here: the window's thread waits for none of it.
    return !Advance(paragraph, paragraph.End, job_ ? std::chrono::steady_clock::now() : Until);
}

std::int64_t TLineLayout::Unwrapped(std::int64_t Position)
{
    const TParagraph &paragraph = ParagraphAt(Position);
    if (paragraph.Complete)
        return 0;
    return std::max<std::int64_t>(0, std::min(Position, paragraph.End) - paragraph.Known.back().At);
}

std::int64_t TLineLayout::WrapTowards(std::int64_t Position,
                                      std::chrono::steady_clock::time_point Until)
{
    TParagraph &paragraph = ParagraphAt(Position);
    if (!Advance(paragraph, Position, Until) && job_)
        return std::max<std::int64_t>(1, job_->Left());
    return Unwrapped(Position);
}

Qt::LayoutDirection TLineLayout::Direction(const TLine &Line)
{
    TParagraph &paragraph = ParagraphAt(Line.ParagraphStart);
    if (!paragraph.Direction) {
        // The first letter with a direction of its own decides, as in the toolkit's text edit.
        const std::int64_t end = std::min(paragraph.End, paragraph.Start + DirectionReach);
        const QString text = DecodeRange(document_.Text(), paragraph.Start, end).Text;
        paragraph.Direction = Qt::LeftToRight;
        for (QChar c : text) {
            const QChar::Direction direction = c.direction();
            if (direction == QChar::DirL)
                break;
            if (direction == QChar::DirR || direction == QChar::DirAL) {
                paragraph.Direction = Qt::RightToLeft;
                break;
            }
        }
    }
    return *paragraph.Direction;
}

QTextOption LineOption(Qt::LayoutDirection Direction)
{
    QTextOption option;
    option.setTabStopDistance(80);
    option.setTextDirection(Direction);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

void TLineLayout::SetPreedit(std::int64_t At, const QString &Text, int Cursor,
                             const QList<QTextLayout::FormatRange> &Formats)
{
    if (preedit_.isEmpty() && Text.isEmpty())
        return;
    preeditAt_ = Text.isEmpty() ? -1 : At;
    preedit_ = Text;
    preeditCursor_ = std::clamp<int>(Cursor, 0, int(Text.size()));
    preeditFormats_ = Formats;
    preeditLine_.reset();
    laid_.clear();
}

std::optional<TLine> TLineLayout::PreeditLine()
{
    if (preeditAt_ < 0)
        return std::nullopt;
    if (!preeditLine_)
        preeditLine_ = FindPreeditLine();
    return preeditLine_;
}

TLine TLineLayout::FindPreeditLine()
{
    // The lines above the one the input method's text is in stay; from that one on, the
    // paragraph is wrapped with the text until a line after it starts where one starts without.
    const TLine first = WrappedLineAt(std::min(preeditAt_, document_.Size()));
    std::vector<std::int64_t> starts;
    TLine last = first;
    while (!last.EndsParagraph() && int(starts.size()) < PreeditReach) {
        last = WrappedLineAt(last.End);
        starts.push_back(last.Start);
    }
    const TDecoded decoded = DecodeRange(document_.Text(), first.Start, last.End);
    const qsizetype at =
        decoded.IndexOf(std::clamp(preeditAt_, first.Start, last.End) - first.Start);
    QTextLayout layout(decoded.Text, font_);
    layout.setPreeditArea(int(at), preedit_);
    layout.setTextOption(LineOption(Direction(first)));
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width_);
        const qsizetype index = line.textStart() - preedit_.size();
        if (line.lineNumber() == 0 || index <= at)
            continue;
        const std::int64_t start = first.Start + decoded.Offsets[std::size_t(index)];
        if (std::binary_search(starts.begin(), starts.end(), start)) {
            layout.endLayout();
            return TLine{first.Start, start, first.ParagraphStart, first.ParagraphEnd};
        }
    }
    layout.endLayout();
    return TLine{first.Start, last.End, first.ParagraphStart, first.ParagraphEnd};
}

std::shared_ptr<const TLaidLine> TLineLayout::Laid(const TLine &Line)
{
    auto found = laid_.find(Line.Start);
    if (found != laid_.end() && found->second->Line == Line)
        return found->second;
    if (laid_.size() > KeptLaid)
        laid_.clear();
    auto laid = std::make_shared<TLaidLine>();
    laid->Line = Line;
    laid->Decoded = DecodeRange(document_.Text(), Line.Start, Line.End);
    QTextLayout &layout = laid->Layout;
    layout.setText(laid->Decoded.Text);
    layout.setFont(font_);
    QTextOption option = LineOption(Direction(Line));
    // The line holds what the wrapping put in it; only the input method's text can make more.
    option.setWrapMode(QTextOption::NoWrap);
    if (preeditAt_ >= Line.Start && preeditAt_ <= Line.End && LineAt(preeditAt_) == Line) {
        const qsizetype at = laid->Decoded.IndexOf(preeditAt_ - Line.Start);
        layout.setPreeditArea(int(at), preedit_);
        QList<QTextLayout::FormatRange> formats = preeditFormats_;
        for (QTextLayout::FormatRange &range : formats)
            range.start += int(at);
        layout.setFormats(formats);
        laid->PreeditAt = at;
        laid->PreeditLength = int(preedit_.size());
        laid->PreeditCursor = preeditCursor_;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width_);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    laid->Height = y;
    laid_[Line.Start] = laid;
    return laid;
}

void TLineLayout::Edited(const TTextChange &Change) noexcept
{
    try {
        Adjust(Change);
    } catch (...) {
        // Out of memory: the lines are found again from the text, which is whole.
        Reset();
    }
}

void TLineLayout::Adjust(const TTextChange &Change)
{
    // What the threads wrap is the text before the edit: they start again on the new one.
    StopWrapping();
    if (prepared_) {
        if (prepared_->Position > Change.From)
            prepared_->Position = std::max(Change.From, prepared_->Position + Change.Delta());
        StartPrepared();
    }
    segments_.clear();
    laid_.clear();
    preeditLine_.reset();
    const TPieceTable &text = document_.Text();
    const std::int64_t from = Change.From;
    const std::int64_t removedEnd = from + Change.Removed;
    const std::int64_t delta = Change.Delta();
    std::optional<TParagraph> first; // the paragraphs the edit began and ended in
    std::optional<TParagraph> last;
    std::map<std::int64_t, TParagraph> kept;
    for (auto &[start, paragraph] : paragraphs_) {
        if (paragraph.End + 2 <= from) {
            kept.emplace(start, std::move(paragraph));
            continue;
        }
        if (paragraph.Start >= removedEnd + 2) {
            paragraph.Start += delta;
            paragraph.End += delta;
            for (TCheckpoint &c : paragraph.Known)
                c.At += delta;
            for (TCheckpoint &c : paragraph.Moved)
                c.At += delta;
            kept.emplace(paragraph.Start, std::move(paragraph));
            continue;
        }
        if (paragraph.Start <= from && from <= paragraph.End)
            first = paragraph;
        if (paragraph.Start <= removedEnd && removedEnd <= paragraph.End)
            last = std::move(paragraph);
    }
    paragraphs_ = std::move(kept);

    // Breaks in what was put in, or made where it joins what was there.
    const std::int64_t insertedEnd = from + Change.Inserted;
    // Only the first and the last matter, so that an edit costs nothing for the paragraphs
    // between them.
    const std::int64_t breaksFrom = std::max<std::int64_t>(0, from - 1);
    const std::optional<std::int64_t> firstBreak = text.FirstBreak(breaksFrom, insertedEnd + 1);
    const std::optional<std::int64_t> lastBreak =
        firstBreak ? text.LastBreak(breaksFrom, insertedEnd + 1) : std::nullopt;
    const std::int64_t lastBreakAt = lastBreak.value_or(-1);

    // The lines before the edit stay, but for the last stretch before it: an edit can move the
    // start of the line it is in, and of the line before.
    TParagraph head;
    if (first) {
        head.Start = first->Start;
        std::size_t keep =
            std::size_t(std::count_if(first->Known.begin(), first->Known.end(),
                                      [from](const auto &C) { return C.At < from; }));
        keep = std::max<std::size_t>(1, keep > 1 ? keep - 1 : keep);
        head.Known.assign(first->Known.begin(), first->Known.begin() + std::ptrdiff_t(keep));
    } else {
        head.Start = text.ParagraphStart(std::min(text.Size(), from));
        head.Known.push_back({head.Start});
    }
    // The lines after it wrap as before once the new lines meet them.
    TParagraph tail;
    tail.Start = lastBreakAt >= 0 ? lastBreakAt + 2 : head.Start;
    if (last && last->Start == removedEnd && tail.Start == insertedEnd &&
        (firstBreak || head.Start == insertedEnd)) {
        // The paragraph the edit ended at the start of begins anew with the same bytes: its
        // lines are the same lines, moved.
        tail = std::move(*last);
        tail.Start += delta;
        tail.End += delta;
        for (std::vector<TCheckpoint> *list : {&tail.Known, &tail.Moved})
            for (TCheckpoint &c : *list)
                c.At += delta;
        tail.Used = ++clock_;
        if (!firstBreak) {
            paragraphs_.insert_or_assign(tail.Start, std::move(tail));
            return;
        }
        head.End = *firstBreak;
        head.Used = ++clock_;
        paragraphs_.insert_or_assign(head.Start, std::move(head));
        paragraphs_.insert_or_assign(tail.Start, std::move(tail));
        return;
    }
    if (last && removedEnd == last->End && lastBreakAt == insertedEnd) {
        // The edit ended at the break that ends the last paragraph it touched: the paragraph
        // after that break is the one after the edit, kept as it was.
        head.End = *firstBreak;
        head.Used = ++clock_;
        Meet(paragraphs_.insert_or_assign(head.Start, std::move(head)).first->second, Change);
        return;
    }
    if (last) {
        tail.End = last->End + delta;
        for (const std::vector<TCheckpoint> *list : {&last->Known, &last->Moved}) {
            // Those an earlier edit moved lie beyond lines not wrapped since: the lines that
            // meet the known ones may not meet them.
            bool apart = list == &last->Moved && !tail.Moved.empty();
            for (const TCheckpoint &c : *list)
                if (c.At > removedEnd && c.At + delta > tail.Start) {
                    tail.Moved.push_back(
                        {c.At + delta, c.Script, list == &last->Moved && (c.Apart || apart)});
                    apart = false;
                }
        }
        tail.MovedComplete = last->Moved.empty() ? last->Complete : last->MovedComplete;
    } else {
        tail.End = text.ParagraphEnd(std::min(text.Size(), insertedEnd));
    }
    if (!firstBreak) {
        head.End = tail.End;
        head.Moved = std::move(tail.Moved);
        head.MovedComplete = tail.MovedComplete;
        head.Used = ++clock_;
        Meet(paragraphs_.insert_or_assign(head.Start, std::move(head)).first->second, Change);
        return;
    }
    head.End = *firstBreak;
    head.Used = ++clock_;
    Meet(paragraphs_.insert_or_assign(head.Start, std::move(head)).first->second, Change);
    // A paragraph kept whole after the edit may start where the tail does: it knows more.
    if (!last && paragraphs_.contains(tail.Start))
        return;
    tail.Known.push_back({tail.Start});
    tail.Used = ++clock_;
    Meet(paragraphs_.insert_or_assign(tail.Start, std::move(tail)).first->second, Change);
}

void TLineLayout::Meet(TParagraph &Paragraph, const TTextChange &Change)
{
    // Wraps on past the edit's start, through what it put in when that is little, and on
    // until the lines meet those from before it: greedy wrapping meets them within a line or
    // two, but for a run of equal-width characters never does, which MeetReach bounds.
    const std::int64_t reach =
        Change.From + (Change.Inserted <= MeetReach ? Change.Inserted + MeetReach : 0);
    while (!Paragraph.Complete && Paragraph.Known.back().At < reach &&
           (Paragraph.Known.back().At <= Change.From || !Paragraph.Moved.empty()))
        Segment(Paragraph, Paragraph.Known.size() - 1);
}
