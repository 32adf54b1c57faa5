#include "OpenDialog.h"

#include "Layout.h"

TOpenDialog::TOpenDialog(TComponent *Owner) : TComponent(Owner) {}

bool TOpenDialog::Execute()
{
    return false;
}

bool TOpenDialog::ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings)
{
    if (Property.Name == "Filter")
        filter_ = StringValue(Property);
    else
        return TComponent::ApplyProperty(Property, Bindings);
    return true;
}
