#include "TextDocument.h"

#include <algorithm>

void TTextDocument::SetText(TPieceTable Value)
{
    text_ = std::move(Value);
    undo_.clear();
    redo_.clear();
    mergeEnd_.reset();
    lastKind_ = TEditKind::Other;
}

TTextChange TTextDocument::Replace(std::int64_t From, std::int64_t To, std::string_view Bytes,
                                   TEditKind Kind, std::int64_t Caret)
{
    const TTextChange change{From, To - From, std::int64_t(Bytes.size())};
    const bool follows = mergeEnd_ && Kind == lastKind_ &&
                         (Kind == TEditKind::Typing ? *mergeEnd_ == From && From == To
                                                    : *mergeEnd_ == From || *mergeEnd_ == To);
    if (Kind != TEditKind::Other && follows && !undo_.empty()) {
        // The step grows to take in this edit: the range it differs in, mapped through the edit
        // and joined with what the edit put in.
        TState &step = undo_.back();
        const auto map = [&](std::int64_t at) {
            return at <= From ? at : at >= To ? at + change.Delta() : From + change.Inserted;
        };
        step.From = std::min(map(step.From), From);
        step.To = std::max(map(step.To), From + change.Inserted);
    } else {
        undo_.push_back({text_, Caret, From, From + change.Inserted, change.Removed});
    }
    redo_.clear();
    text_.Erase(From, change.Removed);
    text_.Insert(From, Bytes);
    if (!undo_.empty()) {
        // Outside the range the two texts are the same bytes, so the sizes tell its length.
        TState &step = undo_.back();
        step.Length = step.Text.Size() - step.From - (text_.Size() - step.To);
    }
    lastKind_ = Kind;
    mergeEnd_ = Kind != TEditKind::Other ? std::optional(From + change.Inserted) : std::nullopt;
    return change;
}

std::optional<TTextChange>
TTextDocument::ReplaceWithPieces(std::int64_t From, std::int64_t To, const TPieceTable &Source,
                                 std::int64_t SourceFrom, std::int64_t SourceTo, std::int64_t Caret)
{
    TPieceTable edited = text_;
    edited.Erase(From, To - From);
    if (!edited.InsertPieces(From, Source, SourceFrom, SourceTo))
        return std::nullopt;
    const TTextChange change{From, To - From, SourceTo - SourceFrom};
    undo_.push_back({text_, Caret, From, From + change.Inserted, change.Removed});
    redo_.clear();
    text_ = std::move(edited);
    lastKind_ = TEditKind::Other;
    mergeEnd_.reset();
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
    TState state = std::move(From.back());
    From.pop_back();
    To.push_back({text_, Caret, state.From, state.From + state.Length, state.To - state.From});
    text_ = std::move(state.Text);
    mergeEnd_.reset();
    return TStep{change, state.Caret};
}
