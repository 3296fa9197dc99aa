#pragma once
// Where the floating windows go, and when the mascot and the tips column show: pure functions.
//
// Placement is reckoned in physical pixels, as a screen reports itself at its scale factor:
// a logical length L on a screen of scale s is L × s, truncated toward zero and saturated to
// 32 bits (NaN gives 0). The window shell takes positions in logical pixels, so a result
// goes back through `logico`.
#include "lib/windows.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace zel::overlay {

std::int32_t fisico(double logical, double scale);

struct Ponto {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Ponto&) const = default;
};

struct Retangulo {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t largura = 0;
    std::int32_t altura = 0;
    bool operator==(const Retangulo&) const = default;
};

// A screen as the floating windows use it: its work area (without panels and docks) in
// physical pixels, and its scale factor.
struct Tela {
    Retangulo area;
    double escala = 1;
};

Tela tela_fisica(const lib::Screen& screen);

// The screen that holds the centre of a window's rectangle (logical pixels), if any.
std::optional<lib::Screen> tela_de(const std::vector<lib::Screen>& screens, lib::Point position, lib::Extent size);

// A physical point as the window shell takes it (logical pixels).
lib::Point logico(Ponto p, double escala);

// The mascot's place when its window is made: its bottom-right corner 72 logical pixels from
// the right and bottom edges of the work area.
Ponto canto_do_boneco(const Tela& tela);

// The invitation, `altura` logical pixels high: 24 logical pixels from the right and bottom
// edges; directly on top of the mascot when the two would overlap.
Ponto canto_do_convite(const Tela& tela, double altura, std::optional<Retangulo> boneco);

// The tips column: 24 logical pixels from the right edge and the top of the work area.
Ponto canto_das_dicas(const Tela& tela);

// What the main window's state says about the floating windows.
struct Vista {
    bool gravando = false;
    bool minimizada = false;
    bool invisivel = false;
    bool sem_foco = false;
};

// The mascot shows while the main window is out of view and a recording runs or the mascot is
// turned on; a recording shows it even when it is turned off.
bool mostra_boneco(const Vista& vista, bool ligado);

// The tips column is wanted while a recording runs and the main window is out of view.
bool quer_dicas(const Vista& vista);

} // namespace zel::overlay
