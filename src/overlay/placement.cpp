#include "overlay/placement.hpp"

#include <cmath>
#include <limits>

namespace zel::overlay {

namespace {

std::int32_t saturado(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (v <= lo) return std::numeric_limits<std::int32_t>::min();
    if (v >= hi) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(v));
}

std::int32_t saturado(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

std::int64_t direita(const Tela& t) { return std::int64_t(t.area.x) + t.area.largura; }
std::int64_t base(const Tela& t) { return std::int64_t(t.area.y) + t.area.altura; }

} // namespace

std::int32_t fisico(double logical, double scale) { return saturado(logical * scale); }

Tela tela_fisica(const lib::Screen& screen) {
    double s = screen.scale;
    return Tela{{fisico(screen.work_position.x, s), fisico(screen.work_position.y, s), fisico(screen.work_size.width, s),
                 fisico(screen.work_size.height, s)},
                s};
}

std::optional<lib::Screen> tela_de(const std::vector<lib::Screen>& screens, lib::Point position, lib::Extent size) {
    double cx = position.x + size.width / 2, cy = position.y + size.height / 2;
    for (const auto& s : screens)
        if (cx >= s.position.x && cx < s.position.x + s.size.width && cy >= s.position.y &&
            cy < s.position.y + s.size.height)
            return s;
    return std::nullopt;
}

lib::Point logico(Ponto p, double escala) {
    if (!(escala > 0)) escala = 1;
    return lib::Point{p.x / escala, p.y / escala};
}

Ponto canto_do_boneco(const Tela& t) {
    return {saturado(direita(t) - fisico(164, t.escala)), saturado(base(t) - fisico(134, t.escala))};
}

Ponto canto_do_convite(const Tela& t, double altura, std::optional<Retangulo> boneco) {
    std::int64_t x = direita(t) - fisico(384, t.escala);
    std::int64_t y = base(t) - fisico(24 + altura, t.escala);
    if (boneco) {
        std::int64_t largura = fisico(360, t.escala), alto = fisico(altura, t.escala);
        const auto& b = *boneco;
        bool sobrepoe = b.x < x + largura && x < std::int64_t(b.x) + b.largura && y < std::int64_t(b.y) + b.altura &&
                        b.y < y + alto;
        if (sobrepoe) y = b.y - alto;
    }
    return {saturado(x), saturado(y)};
}

Ponto canto_das_dicas(const Tela& t) {
    return {saturado(direita(t) - fisico(360, t.escala)), saturado(std::int64_t(t.area.y) + fisico(24, t.escala))};
}

bool mostra_boneco(const Vista& v, bool ligado) {
    return (v.minimizada || v.invisivel || v.sem_foco) && (v.gravando || ligado);
}

bool quer_dicas(const Vista& v) { return v.gravando && (v.minimizada || v.invisivel || v.sem_foco); }

} // namespace zel::overlay
