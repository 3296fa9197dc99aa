#pragma once
// A fuzz target's property check: a broken one says where and ends the run, so the fuzzer
// keeps the input. (The builtins stand in for std::source_location, which Clang 14 lacks.)
#include <cstdio>
#include <cstdlib>

namespace zel::fuzz {

inline void require(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "property failed at %s:%d\n", file, line);
    std::abort();
}

} // namespace zel::fuzz
