// textbox/: the text box behind Memo1.
#pragma once

#include "core/CharacterIndex.h"
#include "core/TextDocument.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <vector>

class TTextControl;
class TTextView;

// What a screen reader sees of a TTextView: its whole text, read a stretch at a time, with the
// caret and the selection, in character offsets of the whole text; it can edit the text. The
// view tells it what changed, and it tells the screen reader.
void InstallTextViewAccessible();

// What a view keeps for its screen reader: the character offsets, and what an edit under way
// takes away, to be told once it is done.
struct TTextViewReader
{
    TCharacterIndex Index;
    std::optional<QString> Removed;
};

// After the whole text was replaced, as a load replaces it.
void NotifyTextReset(TTextView *View);
// Before an edit of [From, To), while the text still holds what it takes away, and after it.
void NotifyTextChanging(TTextView *View, std::int64_t From, std::int64_t To);
void NotifyTextChanged(TTextView *View, const TTextChange &Change);
void NotifySelectionChanged(TTextView *View);
void NotifyCaretMoved(TTextView *View);

// The text an input method sees round the caret: the caret's paragraph, or for a long one a few
// thousand characters of it on either side; and the text before and after the caret, across
// paragraphs, as far.
struct TInputMethodText
{
    std::int64_t Start = 0; // where Text starts
    QString Text;
    QString Before;
    QString After;
    std::vector<std::int32_t> Offsets;
    std::int64_t Caret = 0;
    std::int64_t Anchor = 0;
    std::int64_t AbsoluteCaret = 0; // in characters of the whole text

    qsizetype IndexOf(std::int64_t Position) const;
    std::int64_t PositionOf(qsizetype Index) const;
    QVariant Answer(Qt::InputMethodQuery Query) const;
};
TInputMethodText InputMethodText(TTextView &View);
