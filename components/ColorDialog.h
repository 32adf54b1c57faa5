#pragma once

#include "Colors.h"
#include "Component.h"

#include <array>

// The dialog for choosing a colour. It remembers the colour and the custom colours confirmed
// last, for as long as the program runs.
class TColorDialog : public TComponent
{
public:
    explicit TColorDialog(TComponent *Owner);

    TColor Color() const { return color_; }
    void SetColor(TColor Color) { color_ = Color; }

    // Runs the dialog modally; true when the user confirmed a colour.
    bool Execute();

    bool ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings) override;

private:
    TColor color_ = clBlack;
    bool ctl3D_ = true;
};
