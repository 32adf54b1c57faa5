// components/: the component layer the program names.
#pragma once

#include "Component.h"

#include <string>
#include <string_view>
#include <vector>

// One entry of a file dialog's filter: what the list shows, and the name patterns it stands for.
struct TFilterEntry
{
    std::string Description;
    std::vector<std::string> Patterns;
    bool operator==(const TFilterEntry &) const = default;
};

// "description|patterns|description|patterns...", the patterns separated by ";". Empty patterns
// (after a trailing ";") add nothing.
std::vector<TFilterEntry> ParseFilter(std::string_view Filter);

// The dialog for choosing a file to open. It remembers the name confirmed last and offers it
// again; it accepts any name, whether or not the file or its folder exists, and appends no
// extension. It writes nothing: no history, no recent places.
class TOpenDialog : public TComponent
{
public:
    explicit TOpenDialog(TComponent *Owner);

    // Entries "description|patterns", in code page 950, separated by "|".
    const std::string &Filter() const { return filter_; }
    // The full path confirmed last, as the file system spells it; empty at first.
    const std::string &FileName() const { return fileName_; }

    // Runs the dialog modally; true when the user confirmed a file name. Leaving it otherwise
    // changes nothing, FileName included.
    bool Execute();

    bool ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings) override;

private:
    std::string filter_;
    std::string fileName_;
};
