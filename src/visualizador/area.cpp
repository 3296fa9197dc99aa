/*
 * Checks an area and turns it into a place in physical pixels: area_valida tests it, then
 * lugar_sobre scales it, adds the content origin and rounds.
 */
#include "visualizador/types.hpp"

#include <cmath>
#include <limits>

namespace zel::visualizador {

namespace {

constexpr double limite = 20'000;

bool dentro(double v) { return std::isfinite(v) && std::fabs(v) <= limite; }

// Rounded half away from zero, then clamped to [lo, hi] (NaN gives lo).
template <class T>
T arredondado(double v, T lo) {
    constexpr T hi = std::numeric_limits<T>::max();
    double r = std::round(v);
    // The negated test also catches NaN, and both bounds come before the cast, which is undefined
    // out of range.
    if (!(r >= double(lo))) return lo;
    if (r >= double(hi)) return hi;
    return static_cast<T>(r);
}

} // namespace

bool area_valida(const Area& area) {
    return dentro(area.x) && dentro(area.y) && dentro(area.width) && dentro(area.height) && area.width >= 1 &&
           area.height >= 1;
}

// With escala 1.5 and interior_x 100, x 10.5 becomes 15.75, then 16, so 116.
Lugar lugar_sobre(const Area& area, double escala, double interior_x, double interior_y) {
    constexpr auto menor = std::numeric_limits<std::int32_t>::min();
    return Lugar{
        arredondado<std::int32_t>(interior_x + std::round(area.x * escala), menor),
        arredondado<std::int32_t>(interior_y + std::round(area.y * escala), menor),
        arredondado<std::uint32_t>(area.width * escala, 1),
        arredondado<std::uint32_t>(area.height * escala, 1),
    };
}

} // namespace zel::visualizador
