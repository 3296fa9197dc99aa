#pragma once
// The document viewer's records: the area of the main window it covers, and where that puts
// the viewer window on the screen.
#include "domain/json/describe.hpp"

#include <cstdint>

namespace zel::viewer {

// A rectangle of the main window's content area, in logical pixels from its top-left corner
// (the interface sends its CSS rectangle times its zoom factor).
struct Area {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};
constexpr auto describe(json::Tag<Area>) {
    return json::record<Area>("Area", json::required("x", &Area::x), json::required("y", &Area::y),
                              json::required("width", &Area::width), json::required("height", &Area::height));
}

// Every value finite and within ±20,000; width and height at least 1.
bool valid_area(const Area& area);

// The viewer window's place on the screen, in physical pixels.
struct Placement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    bool operator==(const Placement&) const = default;
};

// Where `area` of a main window whose content area starts at (`interior_x`, `interior_y`)
// physical pixels, at scale `escala`, lies: each product rounded to the nearest integer
// (halves away from zero), positions clamped to signed and sizes (at least 1) to unsigned
// 32 bits.
Placement placement_over(const Area& area, double scale, double interior_x, double interior_y);

} // namespace zel::viewer
