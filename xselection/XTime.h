// xselection/: the X selections the text box serves and reads itself, over one connection.
#pragma once

#include <cstdint>

// Whether the X server's time Time is not before Since. The server's times are milliseconds
// that wrap every 49.7 days: as the protocol has it, of two times the later is the one less than
// half the range ahead.
constexpr bool NotBefore(std::uint32_t Time, std::uint32_t Since)
{
    return std::uint32_t(Time - Since) < (std::uint32_t(1) << 31);
}
