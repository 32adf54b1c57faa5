#include "Control.h"

#include "CodePage.h"
#include "Form.h"
#include "Layout.h"

#include <QWidget>

TControl::TControl(TComponent *Owner, QWidget *Widget) : TComponent(Owner), widget_(Widget) {}

TControl::~TControl()
{
    delete widget_;
}

void TControl::SetBounds(const TBounds &Bounds)
{
    bounds_ = Bounds;
    widget_->setGeometry(Bounds.Left, Bounds.Top, Bounds.Width, Bounds.Height);
}

void TControl::SetParent(TForm *Form)
{
    widget_->setParent(Form->ClientWidget());
}

bool TControl::ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings)
{
    const std::string &name = Property.Name;
    if (name == "Left")
        bounds_.Left = IntegerValue(Property);
    else if (name == "Top")
        bounds_.Top = IntegerValue(Property);
    else if (name == "Width")
        bounds_.Width = IntegerValue(Property);
    else if (name == "Height")
        bounds_.Height = IntegerValue(Property);
    else if (name == "TabOrder")
        tabOrder_ = IntegerValue(Property);
    else if (name == "AccessibleName")
        widget_->setAccessibleName(DecodeCodePage950(StringValue(Property)));
    else
        return TComponent::ApplyProperty(Property, Bindings);
    return true;
}
