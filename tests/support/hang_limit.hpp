#pragma once
// How long a test waits before it calls something hung.
//
// Every bounded wait of the tests and of the benchmarks' set-up (a condition polled, a command's
// answer, a helper program's start, a page's probe) takes its limit through `hang_limit`: the
// limit written beside the wait is what an idle machine needs with room to spare, and it is
// multiplied by ZEL_TEST_TIME_SCALE (10 unless set), so that only a program that hangs reaches
// it, however busy the machine is. A wait's limit never measures speed; benchmarks do. The
// end-to-end runs (tests/e2e/support.mjs), the interface tests (web/vite.config.ts) and CTest's
// own timeouts (tests/CMakeLists.txt) read the same variable.
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace zel::test {

inline constexpr double default_time_scale = 10;

// ZEL_TEST_TIME_SCALE when it holds a positive number, else the default.
inline double time_scale() {
    static const double scale = [] {
        const char* text = std::getenv("ZEL_TEST_TIME_SCALE");
        if (!text || !*text) return default_time_scale;
        char* end = nullptr;
        double value = std::strtod(text, &end);
        return *end == '\0' && value > 0 ? value : default_time_scale;
    }();
    return scale;
}

// The written limit of a wait, as long as this run lets it last.
template <class Rep, class Period>
std::chrono::milliseconds hang_limit(std::chrono::duration<Rep, Period> written) {
    auto ms = std::chrono::duration<double, std::milli>(written).count() * time_scale();
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

} // namespace zel::test
