// components/: the component layer the program names.
#pragma once

#include "Control.h"
#include "Events.h"

#include <string>

// A push button. Pressed by a click, Space or Enter while it has the focus, Alt with its access
// key anywhere in the window, or the access key alone while any button has the focus.
class TButton : public TControl
{
public:
    explicit TButton(TComponent *Owner);

    TNotifyEvent OnClick;

    // The caption in code page 950; "&" marks the access key.
    void SetCaption(const std::string &Value);

    // Raises OnClick once.
    void Click();

    bool ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings) override;
};
