#pragma once
// Where the source tree and this build are, for the tests, the benchmarks and the fake backend.
// The two folders live in one small generated unit rather than in compile flags, so no other
// compilation names a folder and a compiler cache filled in one checkout serves every other.

#include <filesystem>
#include <string_view>

namespace zel::test {

extern const char* const SOURCE_DIR;
extern const char* const BINARY_DIR;

// `relative` under the source tree.
inline std::filesystem::path source_path(std::string_view relative) {
    return std::filesystem::path(SOURCE_DIR) / relative;
}

// `relative` under this build.
inline std::filesystem::path build_path(std::string_view relative) {
    return std::filesystem::path(BINARY_DIR) / relative;
}

} // namespace zel::test
