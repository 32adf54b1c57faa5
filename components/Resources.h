// components/: the component layer the program names.
#pragma once

#include <string>

// The bytes of a resource compiled into the program; throws ELayoutError when there is none.
std::string ResourceBytes(const std::string &Name);
