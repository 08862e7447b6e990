#pragma once

// How a fuzz target reports a broken invariant: a message and an abort,
// which libFuzzer records as a finding with the input that caused it.

#include <cstdio>
#include <cstdlib>

namespace trallix::fuzz {

[[noreturn]] inline void Fail(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char* what)
{
    if (!holds) {
        Fail(what);
    }
}

}  // namespace trallix::fuzz
