// core/: the text and its bytes, with no widget.
#pragma once

#include "PieceTable.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// What an edit did to the bytes: at From, Removed bytes gave way to Inserted bytes.
struct TTextChange
{
    std::int64_t From = 0;
    std::int64_t Removed = 0;
    std::int64_t Inserted = 0;

    std::int64_t Delta() const { return Inserted - Removed; }
    bool operator==(const TTextChange &) const = default;
};

// How an edit joins the undo history: characters typed one after another undo as one step, and
// so do Backspaces or Deletes in a row; any other edit is a step of its own.
enum class TEditKind
{
    Typing,
    Deleting,
    Other
};

// A text box's text and its undo history, with no widget: the bytes in a piece table (CR LF line
// breaks), edits that replace a range of them, and undo and redo that say which range they
// changed, so that what was laid out elsewhere can be kept.
class TTextDocument
{
public:
    const TPieceTable &Text() const { return text_; }
    std::int64_t Size() const { return text_.Size(); }

    // The whole text in one step, with nothing to undo.
    void SetText(TPieceTable Value);

    // The most bytes the text may hold through edits. A text may be set longer; then edits
    // that make it longer are refused.
    static constexpr std::int64_t MaxCapacity = 2147483646; // 2 GiB - 2
    std::int64_t Capacity() const { return capacity_; }
    void SetCapacity(std::int64_t Value) { capacity_ = Value; }
    // Whether replacing Removed bytes with Inserted keeps the text within the capacity (or, past
    // it, does not make it longer).
    bool Fits(std::int64_t Removed, std::int64_t Inserted) const;

    // Every edit, undo and redo happens whole or not at all: when one throws (out of memory, or
    // EMemoCapacityError for a text that would not fit), the text and the undo and redo steps
    // are as they were.

    // Replaces [From, To) with Bytes. Caret is where the caret stood before, for undo to put back.
    TTextChange Replace(std::int64_t From, std::int64_t To, std::string_view Bytes, TEditKind Kind,
                        std::int64_t Caret);
    // The same with bytes made beforehand, as an edit of its own (a paste): taken in without a
    // copy, leaving Bytes empty; when it throws, Bytes too is as it was.
    TTextChange ReplaceWithBlock(std::int64_t From, std::int64_t To, TTypedBlock &Bytes,
                                 std::int64_t Caret);
    // The same with [SourceFrom, SourceTo) of Source, a copy of this text's table, as its own
    // pieces; nothing when Source is of another text.
    std::optional<TTextChange> ReplaceWithPieces(std::int64_t From, std::int64_t To,
                                                 const TPieceTable &Source, std::int64_t SourceFrom,
                                                 std::int64_t SourceTo, std::int64_t Caret);
    // Moves [From, To) to At, outside it, as one step: the change spans from the first to the
    // last byte that moved. At its very start or end, the bytes stay where they are.
    TTextChange Move(std::int64_t From, std::int64_t To, std::int64_t At, std::int64_t Caret);
    // The next edit starts a step of its own, as after the caret moved.
    void EndStep() { mergeEnd_.reset(); }

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // What undo or redo changed, and where the caret goes; nothing when there is no step.
    struct TStep
    {
        TTextChange Change;
        std::int64_t Caret = 0;
    };
    std::optional<TStep> Undo(std::int64_t Caret);
    std::optional<TStep> Redo(std::int64_t Caret);
    // What the next undo or redo will change.
    std::optional<TTextChange> NextUndo() const { return Peek(undo_); }
    std::optional<TTextChange> NextRedo() const { return Peek(redo_); }

private:
    // The text before a step, where the caret stood, and the range in which the text after it
    // differs: [From, To) of the text after, Length bytes of the text before.
    struct TState
    {
        TPieceTable Text;
        std::int64_t Caret = 0;
        std::int64_t From = 0;
        std::int64_t To = 0;
        std::int64_t Length = 0;
    };
    std::optional<TStep> Swap(std::vector<TState> &From, std::vector<TState> &To,
                              std::int64_t Caret);
    static std::optional<TTextChange> Peek(const std::vector<TState> &Steps);
    void CheckFits(const TTextChange &Change) const;
    // Makes Edited the text, with a step of its own that undoes Change.
    void Commit(TPieceTable &Edited, const TTextChange &Change, std::int64_t Caret) noexcept;

    TPieceTable text_;
    std::int64_t capacity_ = MaxCapacity;
    std::vector<TState> undo_;
    std::vector<TState> redo_;
    TEditKind lastKind_ = TEditKind::Other;
    std::optional<std::int64_t> mergeEnd_; // where the last mergeable edit left the caret
};
