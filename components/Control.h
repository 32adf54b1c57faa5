// components/: the component layer the program names.
#pragma once

#include "Component.h"
#include "core/Scaling.h"

class QWidget;
class TForm;

// A component with a place in its form's client area and a place in the tab order. It owns
// its widget; layout data gives Left, Top, Width, Height and TabOrder.
class TControl : public TComponent
{
public:
    ~TControl() override;

    const TBounds &Bounds() const { return bounds_; }
    void SetBounds(const TBounds &Value);
    int TabOrder() const { return tabOrder_; }

    bool ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings) override;

    // The layer's own access to the widget behind the control.
    QWidget *Widget() const { return widget_; }
    void SetParent(TForm *Form);

protected:
    TControl(TComponent *Owner, QWidget *Widget);

private:
    QWidget *widget_;
    TBounds bounds_;
    int tabOrder_ = 0;
};
