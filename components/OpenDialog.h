#pragma once

#include "Component.h"

#include <string>

// The dialog for choosing a file to open. It remembers the name confirmed last.
class TOpenDialog : public TComponent
{
public:
    explicit TOpenDialog(TComponent *Owner);

    // Entries "description|patterns", in code page 950, separated by "|".
    const std::string &Filter() const { return filter_; }
    // The full path confirmed last, as the file system spells it; empty at first.
    const std::string &FileName() const { return fileName_; }

    // Runs the dialog modally; true when the user confirmed a file name.
    bool Execute();

    bool ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings) override;

private:
    std::string filter_;
    std::string fileName_;
};
