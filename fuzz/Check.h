#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant ends the run as a finding, as a crash would, and says which it was.
inline void Check(bool Condition, const char *Invariant)
{
    if (Condition)
        return;
    std::fprintf(stderr, "broken: %s\n", Invariant);
    std::abort();
}
