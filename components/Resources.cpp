// components/: the component layer the program names.
#include "Resources.h"

#include "core/Exceptions.h"

#include <QFile>

std::string ResourceBytes(const std::string &Name)
{
    // The ":/" prefix makes QFile read from the resources built into the program instead of from
    // the disk.
    QFile resource(QStringLiteral(":/") + QString::fromStdString(Name));
    if (!resource.open(QIODevice::ReadOnly))
        throw ELayoutError("resource " + Name + " not found");
    return resource.readAll().toStdString();
}
