/*
 * Validates the rectangle the viewer should cover and converts it from logical to physical pixels,
 * keeping each result within its 32-bit type.
 */
#include "viewer/types.hpp"

#include <cmath>
#include <limits>

namespace zel::viewer {

namespace {

constexpr double limit = 20'000;

bool inside(double v) { return std::isfinite(v) && std::fabs(v) <= limit; }

// Rounded half away from zero, then clamped to [lo, hi] (NaN gives lo).
template <class T>
T rounded(double v, T lo) {
    constexpr T hi = std::numeric_limits<T>::max();
    double r = std::round(v);
    // The negated test also catches NaN, which fails every ordered comparison, so the cast below
    // only sees values its type can hold.
    if (!(r >= double(lo))) return lo;
    if (r >= double(hi)) return hi;
    return static_cast<T>(r);
}

} // namespace

bool valid_area(const Area& area) {
    return inside(area.x) && inside(area.y) && inside(area.width) && inside(area.height) && area.width >= 1 &&
           area.height >= 1;
}

Placement placement_over(const Area& area, double scale, double interior_x, double interior_y) {
    constexpr auto smaller = std::numeric_limits<std::int32_t>::min();
    // With scale 1.25 and interior_x 100, x = 10 gives 12.5, rounded to 13, so 113; a width of 333
    // gives 416.25, so 416.
    return Placement{
        rounded<std::int32_t>(interior_x + std::round(area.x * scale), smaller),
        rounded<std::int32_t>(interior_y + std::round(area.y * scale), smaller),
        rounded<std::uint32_t>(area.width * scale, 1),
        rounded<std::uint32_t>(area.height * scale, 1),
    };
}

} // namespace zel::viewer
