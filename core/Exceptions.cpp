// core/: the text and its bytes, with no widget.
#include "Exceptions.h"

std::string MessageForReport(const std::string &Message)
{
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.')
        return Message + '.';
    return Message;
}
