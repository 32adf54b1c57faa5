// core/: the text and its bytes, with no widget.
#include "TextDocument.h"

#include "Exceptions.h"

#include <algorithm>
#include <limits>

// Every offset in a text within the capacity fits the types that hold them: the decoders' int32
// offsets, and the screen reader's int counts of characters, never more than the bytes.
static_assert(TTextDocument::MaxCapacity <= std::numeric_limits<std::int32_t>::max() &&
                  TTextDocument::MaxCapacity <= std::numeric_limits<int>::max(),
              "offsets within the text fit int32 and int");

namespace {

// Room for one more step, made before anything changes so that the step then goes in without
// failing; grown by half again, as a push would, not by one.
template <class TSteps> void MakeRoomForOne(TSteps &Steps)
{
    if (Steps.size() == Steps.capacity())
        Steps.reserve(Steps.size() + Steps.size() / 2 + 1);
}

} // namespace

void TTextDocument::SetText(TPieceTable Value)
{
    text_ = std::move(Value);
    undo_.clear();
    redo_.clear();
    mergeEnd_.reset();
    lastKind_ = TEditKind::Other;
}

bool TTextDocument::Fits(std::int64_t Removed, std::int64_t Inserted) const
{
    const std::int64_t size = text_.Size() - Removed + Inserted;
    return size <= capacity_ || Inserted <= Removed;
}

void TTextDocument::Commit(TPieceTable &Edited, const TTextChange &Change,
                           std::int64_t Caret) noexcept
{
    // The room for the step was made before: nothing here throws.
    undo_.push_back({text_, Caret, Change.From, Change.From + Change.Inserted, Change.Removed});
    redo_.clear();
    text_ = std::move(Edited);
    lastKind_ = TEditKind::Other;
    mergeEnd_.reset();
}

void TTextDocument::CheckFits(const TTextChange &Change) const
{
    if (!Fits(Change.Removed, Change.Inserted))
        throw EMemoCapacityError();
}

TTextChange TTextDocument::Replace(std::int64_t From, std::int64_t To, std::string_view Bytes,
                                   TEditKind Kind, std::int64_t Caret)
{
    const TTextChange change{From, To - From, std::int64_t(Bytes.size())};
    CheckFits(change);
    TPieceTable edited = text_;
    edited.Erase(From, change.Removed);
    edited.Insert(From, Bytes);

    const bool follows = mergeEnd_ && Kind == lastKind_ &&
                         (Kind == TEditKind::Typing ? *mergeEnd_ == From && From == To
                                                    : *mergeEnd_ == From || *mergeEnd_ == To);
    const bool merge = Kind != TEditKind::Other && follows && !undo_.empty();
    TState step = merge ? undo_.back() : TState{text_, Caret, From, From + change.Inserted, 0};
    if (merge) {
        // The step grows to take in this edit: the range it differs in, mapped through the edit
        // and joined with what the edit put in.
        const auto map = [&](std::int64_t At) {
            return At <= From ? At : At >= To ? At + change.Delta() : From + change.Inserted;
        };
        step.From = std::min(map(step.From), From);
        step.To = std::max(map(step.To), From + change.Inserted);
    } else {
        MakeRoomForOne(undo_);
    }
    // Outside the range the two texts are the same bytes, so the sizes tell its length.
    step.Length = step.Text.Size() - step.From - (edited.Size() - step.To);

    // Nothing below throws.
    if (merge)
        undo_.back() = std::move(step);
    else
        undo_.push_back(std::move(step));
    redo_.clear();
    text_ = std::move(edited);
    lastKind_ = Kind;
    mergeEnd_ = Kind != TEditKind::Other ? std::optional(From + change.Inserted) : std::nullopt;
    return change;
}

TTextChange TTextDocument::ReplaceWithBlock(std::int64_t From, std::int64_t To, TTypedBlock &Bytes,
                                            std::int64_t Caret)
{
    const TTextChange change{From, To - From, std::int64_t(Bytes.Size())};
    CheckFits(change);
    TPieceTable edited = text_;
    edited.Erase(From, change.Removed);
    MakeRoomForOne(undo_);
    // Taken in last: the bytes are the text's only once nothing else can fail.
    edited.Insert(From, Bytes);
    Commit(edited, change, Caret);
    return change;
}

std::optional<TTextChange>
TTextDocument::ReplaceWithPieces(std::int64_t From, std::int64_t To, const TPieceTable &Source,
                                 std::int64_t SourceFrom, std::int64_t SourceTo, std::int64_t Caret)
{
    const TTextChange change{From, To - From, SourceTo - SourceFrom};
    CheckFits(change);
    TPieceTable edited = text_;
    edited.Erase(From, To - From);
    if (!edited.InsertPieces(From, Source, SourceFrom, SourceTo))
        return std::nullopt;
    MakeRoomForOne(undo_);
    Commit(edited, change, Caret);
    return change;
}

TTextChange TTextDocument::Move(std::int64_t From, std::int64_t To, std::int64_t At,
                                std::int64_t Caret)
{
    const std::int64_t length = To - From;
    const std::int64_t spanFrom = std::min(From, At);
    const std::int64_t spanTo = std::max(To, At);
    const TTextChange change{spanFrom, spanTo - spanFrom, spanTo - spanFrom};
    TPieceTable edited = text_;
    edited.Erase(From, length);
    edited.InsertPieces(At >= To ? At - length : At, text_, From, To);
    MakeRoomForOne(undo_);
    Commit(edited, change, Caret);
    return change;
}

std::optional<TTextDocument::TStep> TTextDocument::Undo(std::int64_t Caret)
{
    return Swap(undo_, redo_, Caret);
}

std::optional<TTextDocument::TStep> TTextDocument::Redo(std::int64_t Caret)
{
    return Swap(redo_, undo_, Caret);
}

std::optional<TTextChange> TTextDocument::Peek(const std::vector<TState> &Steps)
{
    if (Steps.empty())
        return std::nullopt;
    const TState &state = Steps.back();
    return TTextChange{state.From, state.To - state.From, state.Length};
}

std::optional<TTextDocument::TStep> TTextDocument::Swap(std::vector<TState> &From,
                                                        std::vector<TState> &To, std::int64_t Caret)
{
    if (From.empty())
        return std::nullopt;
    const TTextChange change = *Peek(From);
    TState &state = From.back();
    MakeRoomForOne(To);
    // Nothing below throws.
    To.push_back({text_, Caret, state.From, state.From + state.Length, state.To - state.From});
    text_ = std::move(state.Text);
    const std::int64_t caret = state.Caret;
    From.pop_back();
    mergeEnd_.reset();
    return TStep{change, caret};
}
