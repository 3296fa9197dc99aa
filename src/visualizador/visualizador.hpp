#pragma once
// The document viewer: one native window at a time, with no frame, made a child of the main
// window and laid exactly over an area of its content (the viewer modal's body). It loads the
// document and the sign-in pages of its services; other addresses go to the system's handler
// only when the person clicked for them; Escape closes it.
#include "domain/result.hpp"
#include "lib/app_handle.hpp"
#include "visualizador/error.hpp"
#include "visualizador/types.hpp"

#include <boost/system/result.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zel::visualizador {

// The open viewer's record and the count of viewers opened in this run. The lock guards one
// read or change of the record; no window operation runs under it.
class Visualizador {
public:
    struct Aberto {
        Area area;
        std::uint64_t numero = 0;
    };

    std::optional<Aberto> aberto() const;
    void guardar(Aberto aberto);
    // Stores a new area for the open viewer; none when no viewer is open.
    std::optional<Aberto> nova_area(const Area& area);
    void esquecer();
    // Viewer `numero`'s window is gone: the record is cleared only when it is that viewer's.
    void esquecer_se(std::uint64_t numero);
    // The next viewer's number: 1 for the first, never reused in a run.
    std::uint64_t proximo() { return ++contador_; }

private:
    mutable std::mutex mutex_;
    std::optional<Aberto> aberto_;
    std::atomic<std::uint64_t> contador_{0};
};

// "visualizador-<numero>".
std::string rotulo(std::uint64_t numero);

template <class T>
using Resultado = zel::Result<T, VisualizadorError>;

// Opens `endereco` (absolute https with a host) over `area`, after closing every viewer;
// answers the new viewer's number.
Resultado<std::uint64_t> abrir(const lib::AppHandle& app, std::string_view endereco, const Area& area);

// Keeps `area` for the open viewer and lays it there; only an invalid area fails.
Resultado<void> mover(const lib::AppHandle& app, const Area& area);

// Forgets the open viewer, then closes every viewer window.
void fechar(const lib::AppHandle& app);

// Closes viewer `numero`'s window, if it exists; its destruction clears the record.
void fechar_numero(const lib::AppHandle& app, std::uint64_t numero);

// Lays the open viewer over its area again (the main window moved or was resized).
void reposicionar(const lib::AppHandle& app);

// Start-up: registers the state (no viewer, counter at 0) and gives the window shell's
// handlers of the main window and of viewer windows their work.
void registrar(const lib::AppHandle& app);

} // namespace zel::visualizador
