// components/: the component layer the program names.
#pragma once

#include "Component.h"
#include "Events.h"
#include "core/Colors.h"
#include "core/Scaling.h"
#include "widgets/Font.h"

#include <string>
#include <vector>

class TFormWindow;
class QCloseEvent;
class QWidget;
class TControl;
struct TFormBindings;
struct TLayoutObject;
enum class TStartState;

// A top-level window whose components come from layout data. Its controls keep their place
// when the window is resized; a window smaller than them scrolls.
class TForm : public TComponent
{
public:
    explicit TForm(TComponent *Owner);
    ~TForm() override;

    // Runs when the window is asked to close; the handler may change what the close does.
    TCloseEvent OnClose;

    // Asks the window to close, as its close button does.
    void Close();

    // Fills the form from the resource named after its class, binding through Bindings.
    void ReadLayout(const TFormBindings &Bindings);
    // The same from layout data at hand.
    void ReadLayoutText(const std::string &Text, const TFormBindings &Bindings);
    bool ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings) override;

    // The layer's own access to the window and to the widget the controls live in.
    QWidget *Window() const;
    QWidget *ClientWidget() const;
    void ShowAtStart(TStartState State);
    void HandleCloseEvent(QCloseEvent *Event);
    void FitOuterSize();

private:
    void ReadComponent(const TLayoutObject &Object, const TFormBindings &Bindings);
    void Loaded();
    std::vector<TControl *> Controls() const;
    void ApplyFont();
    TBounds OuterBounds() const;

    TFormWindow *window_;
    QWidget *client_;
    std::string caption_;
    TFont font_;
    TColor color_ = clBtnFace;
    TBounds bounds_; // the outer place and size, frame and title bar included
    int textHeight_ = 13;
    bool outerSizeFitted_ = false;
};
