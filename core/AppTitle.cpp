// core/: the text and its bytes, with no widget.
#include "AppTitle.h"

#include <QString>

std::string TitleFromFileName(const std::string &FileName)
{
    std::string name = FileName.substr(FileName.rfind('/') + 1);
    name = name.substr(0, name.find('.'));
    // Lower-case whole characters, so a multi-byte one is never split.
    std::u32string characters = QString::fromStdString(name).toStdU32String();
    for (size_t i = 1; i < characters.size(); ++i)
        characters[i] = QChar::toLower(characters[i]);
    return QString::fromStdU32String(characters).toStdString();
}
