#pragma once

#include <cstdlib>

// A broken invariant stops the fuzzer like a crash, with the input kept.
inline void require(bool holds)
{
    if (!holds)
        std::abort();
}
