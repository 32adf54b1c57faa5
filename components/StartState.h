// components/: the component layer the program names.
#pragma once

// How the launcher asked the program to start: "-iconic" or "-maximized" on its command line.
enum class TStartState
{
    Normal,
    Maximized,
    Minimized
};
