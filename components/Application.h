// components/: the component layer the program names.
#pragma once

#include "Component.h"
#include "StartState.h"

#include <string>

class TForm;

// The process's one application object: owns the forms, runs the event loop until termination is
// requested, and reports the errors that leave event handlers.
class TApplication : public TComponent
{
public:
    TApplication();
    ~TApplication() override;

    // Sets up the toolkit. The command line is read only for the launcher's start-state request
    // ("-iconic", "-maximized"); the toolkit sees nothing of it.
    void Initialize(int ArgumentCount, char **Arguments);

    // Constructs a form owned by this object, fills it from its layout data and stores it in
    // Reference. The first form created becomes the main form.
    template <class TFormClass> void CreateForm(TFormClass *&Reference)
    {
        auto *form = new TFormClass(this);
        Reference = form;
        form->ReadLayout(Published(*form));
        if (!mainForm_) {
            // A new main form is a new run: nothing has asked it to end yet.
            mainForm_ = form;
            terminated_ = false;
        }
    }

    // Shows the main form and dispatches events until termination is requested; then destroys
    // the forms and the toolkit.
    void Run();

    // Posts the request; the event being handled completes before the loop ends.
    void Terminate();
    // Set when the loop takes the request.
    bool Terminated() const { return terminated_; }

    const std::string &Title() const { return title_; }
    TForm *MainForm() const { return mainForm_; }
    bool SessionEnding() const { return sessionEnding_; }

    // Called by a form as it is destroyed.
    void FormDestroyed(TForm *Form);

private:
    void PrepareToolkit();

    std::string title_;
    TForm *mainForm_ = nullptr;
    TStartState startState_ = TStartState::Normal;
    bool sessionEnding_ = false;
    bool terminated_ = false;
};

extern TApplication *Application;
