/*
 * Converts screen geometry from logical to physical pixels and derives the floating windows'
 * corners from the edges of a work area. Each scaled length is saturated to 32 bits, edges are
 * added up in 64 bits, and the final coordinates are saturated again, so the sums cannot wrap.
 */
#include "overlay/placement.hpp"

#include <cmath>
#include <limits>

namespace zel::overlay {

namespace {

std::int32_t saturated(double v) {
    // NaN fails both range checks below and would reach the cast, which is undefined for a value
    // that does not fit.
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (v <= lo) return std::numeric_limits<std::int32_t>::min();
    if (v >= hi) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(v));
}

std::int32_t saturated(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::int64_t right_edge(const WorkArea& t) { return std::int64_t(t.area.x) + t.area.width; }
std::int64_t bottom_edge(const WorkArea& t) { return std::int64_t(t.area.y) + t.area.height; }

} // namespace

std::int32_t physical(double logical, double scale) { return saturated(logical * scale); }

WorkArea physical_work_area(const lib::Screen& screen) {
    double s = screen.scale;
    return WorkArea{{physical(screen.work_position.x, s), physical(screen.work_position.y, s),
                     physical(screen.work_size.width, s), physical(screen.work_size.height, s)},
                    s};
}

std::optional<lib::Screen> screen_of(const std::vector<lib::Screen>& screens, lib::Point position, lib::Extent size) {
    double cx = position.x + size.width / 2, cy = position.y + size.height / 2;
    // The ranges are half-open, so a centre at x = 1920, where two screens meet side by side,
    // belongs to the right one.
    for (const auto& s : screens)
        if (cx >= s.position.x && cx < s.position.x + s.size.width && cy >= s.position.y &&
            cy < s.position.y + s.size.height)
            return s;
    return std::nullopt;
}

lib::Point logical(PhysicalPoint p, double scale) {
    // Written as a negation so that NaN, like zero or a negative scale, becomes 1 before the
    // division.
    if (!(scale > 0)) scale = 1;
    return lib::Point{p.x / scale, p.y / scale};
}

PhysicalPoint mascot_corner(const WorkArea& t) {
    // 164 and 134 are the mascot's 92 × 62 size plus 72 each, so a change of mascot_size must be
    // carried over here.
    return {saturated(right_edge(t) - physical(164, t.scale)), saturated(bottom_edge(t) - physical(134, t.scale))};
}

PhysicalPoint invitation_corner(const WorkArea& t, double height, std::optional<PhysicalRect> mascot) {
    std::int64_t x = right_edge(t) - physical(384, t.scale);
    std::int64_t y = bottom_edge(t) - physical(24 + height, t.scale);
    if (mascot) {
        std::int64_t width = physical(360, t.scale), invitation_height = physical(height, t.scale);
        const auto& b = *mascot;
        // Strict comparisons, so windows that merely touch do not overlap. At scale 1 on a 1920 ×
        // 1080 area at the origin, a mascot at (1756, 946) ends at y 1008; an invitation of height
        // 100 starts at y 956, so it moves up to 846.
        bool overlaps = b.x < x + width && x < std::int64_t(b.x) + b.width && y < std::int64_t(b.y) + b.height &&
                        b.y < y + invitation_height;
        if (overlaps) y = b.y - invitation_height;
    }
    return {saturated(x), saturated(y)};
}

PhysicalPoint tips_corner(const WorkArea& t) {
    return {saturated(right_edge(t) - physical(360, t.scale)),
            saturated(std::int64_t(t.area.y) + physical(24, t.scale))};
}

bool shows_mascot(const MainWindowState& v, bool enabled) {
    return (v.minimized || v.hidden || v.unfocused) && (v.recording || enabled);
}

bool wants_tips(const MainWindowState& v) { return v.recording && (v.minimized || v.hidden || v.unfocused); }

} // namespace zel::overlay
