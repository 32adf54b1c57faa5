// components/: the component layer the program names.
#include "OpenDialog.h"

#include "Form.h"
#include "core/CodePage.h"
#include "core/Layout.h"
#include "filedialog/FileDialog.h"
#include "widgets/DialogPlacement.h"
#include "widgets/MainWindow.h"

#include <memory>

#include <unistd.h>

namespace {

std::vector<std::string> Split(std::string_view Text, char Separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = Text.find(Separator, start);
        parts.emplace_back(Text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// The filter's texts are code page 950, like the program's other texts.
std::vector<TFileDialogFilter> DialogFilters(const std::string &Filter)
{
    std::vector<TFileDialogFilter> filters;
    for (const TFilterEntry &entry : ParseFilter(Filter)) {
        QStringList patterns;
        for (const std::string &pattern : entry.Patterns)
            patterns << DecodeCodePage950(pattern);
        filters.push_back({DecodeCodePage950(entry.Description), patterns});
    }
    return filters;
}

std::string WorkingFolder()
{
    // Given a null buffer, getcwd allocates the result with malloc, so free must release it. It
    // returns null on failure, for instance when the folder has been deleted, and "/" is used
    // instead.
    std::unique_ptr<char, decltype(&free)> folder(getcwd(nullptr, 0), &free);
    return folder ? std::string(folder.get()) : std::string("/");
}

QWidget *WindowOf(TComponent *Owner)
{
    if (auto *form = dynamic_cast<TForm *>(Owner))
        return form->Window();
    return MainWindow();
}

} // namespace

std::vector<TFilterEntry> ParseFilter(std::string_view Filter)
{
    std::vector<TFilterEntry> entries;
    // Without this, Split would return one empty part and the list would gain a blank entry.
    if (Filter.empty())
        return entries;
    std::vector<std::string> parts = Split(Filter, '|');
    // Parts are taken in pairs; a description left without a partner still makes an entry, with no
    // patterns. "Text|*.txt;*.log;|All" gives Text with two patterns and All with none.
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        TFilterEntry entry{parts[i], {}};
        if (i + 1 < parts.size())
            for (std::string &pattern : Split(parts[i + 1], ';'))
                if (!pattern.empty())
                    entry.Patterns.push_back(std::move(pattern));
        entries.push_back(std::move(entry));
    }
    return entries;
}

TOpenDialog::TOpenDialog(TComponent *Owner) : TComponent(Owner) {}

bool TOpenDialog::Execute()
{
    QWidget *window = WindowOf(Owner());
    TFileDialog dialog(window, DialogFilters(filter_), fileName_, WorkingFolder());
    dialog.setWindowModality(Qt::ApplicationModal);
    PlaceDialog(&dialog, window);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Stored only after acceptance, so a cancelled run offers the earlier name again next time.
    fileName_ = dialog.FileName();
    return true;
}

bool TOpenDialog::ApplyProperty(const TLayoutProperty &Property, const TFormBindings &Bindings)
{
    if (Property.Name == "Filter")
        filter_ = StringValue(Property);
    else
        return TComponent::ApplyProperty(Property, Bindings);
    return true;
}
