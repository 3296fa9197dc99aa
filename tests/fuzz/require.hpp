#pragma once
// A fuzz target's property check: a broken one ends the run, so the fuzzer keeps the input.
#include <cstdlib>

namespace zel::fuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

} // namespace zel::fuzz
