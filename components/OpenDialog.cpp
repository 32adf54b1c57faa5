#include "OpenDialog.h"

#include "Application.h"
#include "CodePage.h"
#include "DialogPlacement.h"
#include "Form.h"
#include "Layout.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace {

std::vector<std::string> Split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Qt's form of an entry, "description (patterns)"; the dialog is told to list the description
// alone.
QStringList NameFilters(const std::string &filter)
{
    QStringList filters;
    for (const TFilterEntry &entry : ParseFilter(filter)) {
        QStringList patterns;
        for (const std::string &pattern : entry.Patterns)
            patterns << QString::fromStdString(pattern);
        filters << DecodeCodePage950(entry.Description) + QStringLiteral(" (") +
                       patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

// The dialog opens in the working folder, or at the file confirmed last. Qt would otherwise
// start in the folder any file dialog of the process was last left in, cancelled ones included.
void StartAt(QFileDialog &dialog, const std::string &fileName)
{
    if (fileName.empty()) {
        dialog.setDirectory(QDir::currentPath());
        return;
    }
    const QString path = QFile::decodeName(QByteArray::fromStdString(fileName));
    // For a file in a folder that is gone, the dialog shows the nearest folder that exists and
    // the rest of the path in the name field, so that confirming gives the same path again.
    QDir folder = QFileInfo(path).absoluteDir();
    while (!folder.exists() && !folder.isRoot())
        folder.setPath(QFileInfo(folder.absolutePath()).absolutePath());
    dialog.setDirectory(folder);
    dialog.selectFile(path);
}

QWidget *WindowOf(TComponent *owner)
{
    if (auto *form = dynamic_cast<TForm *>(owner))
        return form->Window();
    return Application->MainForm() ? Application->MainForm()->Window() : nullptr;
}

} // namespace

std::vector<TFilterEntry> ParseFilter(std::string_view Filter)
{
    std::vector<TFilterEntry> entries;
    if (Filter.empty())
        return entries;
    std::vector<std::string> parts = Split(Filter, '|');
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
    QFileDialog dialog(window);
    // Qt's own dialog behaves the same on every desktop and can be placed; a desktop's would
    // also record the file in its recent list.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(NameFilters(filter_));
    StartAt(dialog, fileName_);
    dialog.setWindowModality(Qt::ApplicationModal);
    PlaceDialog(&dialog, window);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    fileName_ = QFile::encodeName(chosen.first()).toStdString();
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
