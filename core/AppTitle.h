// core/: the text and its bytes, with no widget.
#pragma once

#include <string>

// The application's title from the executable's full file name: the name after the last "/",
// cut at its first full stop, every character after the first in lower case. UTF-8 in and out.
std::string TitleFromFileName(const std::string &FileName);
