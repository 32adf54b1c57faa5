#include "ColorDialog.h"

#include "Layout.h"

TColorDialog::TColorDialog(TComponent *Owner) : TComponent(Owner) {}

bool TColorDialog::Execute()
{
    return false;
}

bool TColorDialog::ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings)
{
    if (Property.Name == "Ctl3D")
        ctl3D_ = BooleanValue(Property);
    else
        return TComponent::ApplyProperty(Property, Bindings);
    return true;
}
