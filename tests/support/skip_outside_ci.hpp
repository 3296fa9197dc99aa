#pragma once
// What a test does when this machine lacks a tool it needs (a program, a helper the build makes,
// the embedded interface): it skips on a developer's machine and fails in CI (CI=true, which
// .ci/run sets), where tools/setup.sh has installed every tool and the build made every helper.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace zel::test {

// Whether this run is CI's.
inline bool in_ci() {
    const char* ci = std::getenv("CI");
    if (!ci) return false;
    std::string_view value(ci);
    return !value.empty() && value != "0" && value != "false";
}

inline ::testing::TestPartResult::Type missing_tool_result() {
    return in_ci() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}
inline const char* missing_tool_note() {
    return in_ci() ? "CI has every tool (tools/setup.sh installs them and the build makes its helpers), yet: " : "";
}

} // namespace zel::test

// Ends the test for want of a tool, with the reason streamed after it: skipped on a developer's
// machine, failed in CI.
//
//   if (auto missing = use_private_display()) ZEL_SKIP_OUTSIDE_CI() << *missing;
#define ZEL_SKIP_OUTSIDE_CI() \
    return GTEST_MESSAGE_(::zel::test::missing_tool_note(), ::zel::test::missing_tool_result())
