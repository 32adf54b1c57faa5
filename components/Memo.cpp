// components/: the component layer the program names.
#include "Memo.h"

#include "core/PieceTable.h"
#include "core/TextFile.h"
#include "textbox/TextLoader.h"
#include "textbox/TextView.h"
#include "widgets/QtBridge.h"

namespace {

// Without the focus the selection is not drawn: no highlight behind it, the text's own colour.
void HideInactiveSelection(QWidget *Widget)
{
    QPalette palette = Widget->palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, QBrush());
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText, QBrush());
    Widget->setPalette(palette);
}

TTextView *NewView()
{
    auto *view = new TTextView;
    HideInactiveSelection(view);
    return view;
}

TTextView *ViewOf(const TMemo &Memo)
{
    return static_cast<TTextView *>(Memo.Widget());
}

} // namespace

void TStrings::LoadFromFile(const std::string &FileName)
{
    memo_.SetText(LoadTextFile(FileName, memo_.Capacity(), memo_.Widget()->window()));
}

TMemo::TMemo(TComponent *Owner)
    : TControl(Owner, NewView()), Lines(&lines_), Font(&font_), lines_(*this)
{
    font_.OnChange = [this] {
        SetTextColor(Widget(), font_.Color());
        HideInactiveSelection(Widget());
    };
}

TMemo::~TMemo() = default;

static_assert(TMemo::MaxCapacity == TTextDocument::MaxCapacity);

void TMemo::SetCapacity(std::size_t Value)
{
    capacity_ = Value;
    ViewOf(*this)->SetCapacity(std::int64_t(Value));
}

void TMemo::SetText(TBoxText Text)
{
    // The view keeps the bytes as they are, uncopied, and decodes only what it lays out.
    ViewOf(*this)->SetText(TPieceTable(std::move(Text.Bytes), Text.Encoding));
}
