// components/: the component layer the program names.
#pragma once

#include "Component.h"
#include "core/Colors.h"

#include <array>

// The dialog for choosing a colour. It remembers the colour and the custom colours confirmed
// last, for as long as the program runs, and keeps them nowhere else.
class TColorDialog : public TComponent
{
public:
    // An empty custom-colour slot.
    static constexpr TColor NoCustomColor = -1;
    using TCustomColors = std::array<TColor, 16>;

    explicit TColorDialog(TComponent *Owner);

    // The colour preselected when the dialog opens; after a confirmation, the one chosen.
    TColor Color() const { return color_; }
    // Handed to the dialog when it opens, taken back only when the user confirms.
    const TCustomColors &CustomColors() const { return customColors_; }

    // Runs the dialog modally; true when the user confirmed a colour.
    bool Execute();

    bool ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings) override;

private:
    TColor color_ = clBlack;
    TCustomColors customColors_;
};
