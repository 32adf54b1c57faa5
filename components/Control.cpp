// components/: the component layer the program names.
#include "Control.h"

#include "Form.h"
#include "core/Layout.h"
#include "core/PropertyValues.h"

#include <QWidget>

TControl::TControl(TComponent *Owner, QWidget *Widget) : TComponent(Owner), widget_(Widget) {}

TControl::~TControl()
{
    // The widget is also a child of the form's client widget, so the form destroys its controls
    // before its window; the other order would delete the widget twice.
    delete widget_;
}

void TControl::SetBounds(const TBounds &Value)
{
    bounds_ = Value;
    widget_->setGeometry(Value.Left, Value.Top, Value.Width, Value.Height);
}

void TControl::SetParent(TForm *Form)
{
    widget_->setParent(Form->ClientWidget());
}

bool TControl::ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings)
{
    if (ApplyBoundsProperty(Property, bounds_))
        return true;
    const std::string &name = Property.Name;
    if (name == "TabOrder")
        tabOrder_ = IntegerValue(Property);
    else
        return TComponent::ApplyProperty(Property, Bindings);
    return true;
}
