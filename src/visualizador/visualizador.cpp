/*
 * Opens, places, moves and closes the viewer window, and keeps the record of which viewer is open
 * and over which area. abrir checks its input, closes earlier viewers, creates a hidden window
 * whose page handlers come from pagina_remota, places it with colocar and only then stores the
 * record. Later moves go through that record: mover changes its area and reposicionar reuses it,
 * both ending in recolocar. The record and the number counter live in one Visualizador kept in the
 * app's states. Numbers tell viewers apart, so a late event from an old window does not touch a
 * newer one.
 */
#include "visualizador/visualizador.hpp"

#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "shell/window_events.hpp"
#include "visualizador/abrir_fora.hpp"
#include "visualizador/navigation.hpp"

#include <chrono>

namespace zel::visualizador {

namespace {

constexpr std::string_view tag = "visualizador";
constexpr std::string_view principal = "main";
// The longest wait before a viewer is shown, so a page that is slow to finish loading does not
// stay hidden.
constexpr auto mostrar_depois = std::chrono::seconds(4);

VisualizadorError falha_da_janela(std::string texto) { return {VisualizadorError::Kind::Shell, std::move(texto)}; }

// ensure is used here as well as in registrar, so each caller reaches the state through the same
// lookup.
Visualizador& estado(const lib::AppHandle& app) { return *app.states().ensure<Visualizador>(); }

// Lays window `label` over `area` of the main window's content, in physical pixels: position
// first, then size; a position that could not be set leaves the size alone.
Resultado<void> colocar(const lib::AppHandle& app, std::string_view label, const Area& area) {
    auto& w = app.windows();
    auto escala = w.scale_factor(principal);
    auto interior = w.inner_position(principal);
    if (!escala || !interior) return falha_da_janela("não deu para ler a posição da janela principal");
    // The area is relative to the main window's content, so the scale and content origin are read
    // anew on each call; both change when the window moves to another screen.
    auto l = lugar_sobre(area, *escala, interior->x, interior->y);
    if (!w.set_physical_position(label, l.x, l.y))
        return falha_da_janela("não deu para posicionar a janela do visualizador");
    if (!w.set_physical_size(label, l.largura, l.altura))
        return falha_da_janela("não deu para dimensionar a janela do visualizador");
    return {};
}

// Lays the open viewer over `aberto`'s area when both windows exist; a failure is only logged.
void recolocar(const lib::AppHandle& app, const Visualizador::Aberto& aberto) {
    auto label = rotulo(aberto.numero);
    auto& w = app.windows();
    // Either window can be gone by the time a move arrives; that is normal and ends quietly,
    // without a log line.
    if (!w.exists(principal) || !w.exists(label)) return;
    if (auto placed = colocar(app, label, aberto.area); !placed)
        log::debug(tag, "não deu para reposicionar o visualizador", {{"error", placed.error().log_text()}});
}

std::string host_ou_vazio(const lib::WebUrl& url) { return url.host.value_or(""); }

// An address the viewer does not load, handed to the system when the person asked for it.
void fora_do_visualizador(const lib::AppHandle& app, const lib::WebUrl& url, bool clicado) {
    // A page can navigate by script or redirect, so without a user gesture the address is dropped
    // rather than starting another program.
    if (!clicado) {
        log::warn(tag, "navegação sem clique recusada no visualizador",
                  {{"host", host_ou_vazio(url)}, {"esquema", url.scheme}});
        return;
    }
    log::info(tag, "link do visualizador aberto fora do app", {{"host", host_ou_vazio(url)}, {"esquema", url.scheme}});
    (void)abrir_fora(app, url); // a failure was logged; the viewer stays where it was
}

lib::RemotePage pagina_remota(const lib::AppHandle& app, const std::string& label, std::string host) {
    lib::RemotePage page;
    page.user_agent = std::string(agente);
    page.top_frame_script = script_do_esc();
    // The handler outlives this call, so it owns copies of the label, the document host and the
    // domain list; the list is therefore fixed when the viewer opens.
    page.navigation = [app, label, host = std::move(host), dominios = dominios_permitidos()](const lib::Navigation& nav) {
        auto d = decidir(nav.url, host, dominios);
        switch (d.destino) {
        case Destino::Carregar:
            return true;
        case Destino::Fechar:
            // Closing goes by this viewer's own label, so Escape in one window cannot close
            // another; returning false keeps the closing address from loading.
            app.windows().close(label);
            return false;
        case Destino::Fora:
            // url is set here, because decidir gives Fora only for an address that parsed.
            fora_do_visualizador(app, *d.url, nav.user_gesture);
            return false;
        case Destino::Recusar:
            if (d.avisar)
                log::warn(tag, "navegação recusada no visualizador", {{"esquema", d.url ? d.url->scheme : ""}});
            return false;
        }
        return false;
    };
    // New windows do not pass through decidir: even an address on a permitted domain goes to the
    // system, and only after a click.
    page.new_window = [app](const lib::Navigation& nav) {
        auto url = lib::parse_web_url(nav.url);
        if (!url) return;
        if (!nav.user_gesture) {
            log::warn(tag, "janela nova sem clique recusada no visualizador",
                      {{"host", host_ou_vazio(*url)}, {"esquema", url->scheme}});
            return;
        }
        (void)abrir_fora(app, *url); // errors are dropped
    };
    page.page_load = [app, label](lib::PageLoadStage stage) {
        if (stage != lib::PageLoadStage::Finished) return;
        auto& w = app.windows();
        // Pages finish loading again after each sign-in step or link; the test keeps those later
        // loads from showing a visible window again.
        if (w.is_visible(label) == false) w.show(label);
    };
    return page;
}

} // namespace

std::optional<Visualizador::Aberto> Visualizador::aberto() const {
    std::lock_guard lock(mutex_);
    return aberto_;
}

void Visualizador::guardar(Aberto aberto) {
    std::lock_guard lock(mutex_);
    aberto_ = aberto;
}

// Changes only the area, keeps the number, and returns a copy so that the caller can place the
// window after the lock is released.
std::optional<Visualizador::Aberto> Visualizador::nova_area(const Area& area) {
    std::lock_guard lock(mutex_);
    if (!aberto_) return std::nullopt;
    aberto_->area = area;
    return aberto_;
}

void Visualizador::esquecer() {
    std::lock_guard lock(mutex_);
    aberto_.reset();
}

void Visualizador::esquecer_se(std::uint64_t numero) {
    std::lock_guard lock(mutex_);
    // If viewer 1's window is reported gone after viewer 2 was stored, the numbers differ and
    // viewer 2's record stays.
    if (aberto_ && aberto_->numero == numero) aberto_.reset();
}

std::string rotulo(std::uint64_t numero) { return "visualizador-" + std::to_string(numero); }

// All checks on the address, area and main window come before fechar, so a refused request leaves
// the current viewer open. A failure after that point leaves no viewer open.
Resultado<std::uint64_t> abrir(const lib::AppHandle& app, std::string_view endereco, const Area& area) {
    // 1-2. An https address with a host; its host is the document host.
    auto url = lib::parse_web_url(endereco);
    if (!url || url->scheme != "https" || !url->has_host()) return VisualizadorError{VisualizadorError::Kind::EnderecoRecusado, {}};
    auto host = *url->host;
    // 3-4.
    if (!area_valida(area)) return VisualizadorError{VisualizadorError::Kind::AreaInvalida, {}};
    auto& w = app.windows();
    if (!w.exists(principal)) return VisualizadorError{VisualizadorError::Kind::JanelaPrincipalAusente, {}};
    // 5-6. One viewer at a time.
    fechar(app);
    auto& viewers = estado(app);
    // The number is used up even when creation fails below, so numbers can have gaps but do not
    // repeat.
    auto numero = viewers.proximo();
    auto label = rotulo(numero);
    // 7. A hidden, frameless child of the main window that keeps its size.
    lib::WindowSpec spec;
    spec.label = label;
    spec.url = url->href;
    spec.title = "ZEL";
    // This size is unscaled; colocar sets the final one in physical pixels.
    spec.size = {area.width, area.height};
    // Hidden at first, so that neither a blank page nor a window in the wrong place is seen.
    spec.visible = false;
    spec.decorations = false;
    spec.shadow = false;
    spec.resizable = false;
    spec.minimizable = false;
    spec.maximizable = false;
    spec.skip_taskbar = true;
    spec.parent = std::string(principal);
    spec.remote = pagina_remota(app, label, host);
    if (!w.create(spec)) return falha_da_janela("não deu para criar a janela do visualizador");
    // 8.
    if (auto placed = colocar(app, label, area); !placed) {
        // The record is not stored yet, so closing the window is all there is to undo.
        w.close(label);
        return placed.error();
    }
    // 9-10.
    viewers.guardar({area, numero});
    shell::attach_window_handler(label, shell::viewer_window_handler(app, numero));
    // 11. Shown at its first finished load, or after 4 seconds.
    app.runtime().call_after(app.runtime().executor(), mostrar_depois, [app, label] {
        // If the window was already shown by its load, the test makes this call do nothing.
        auto& windows = app.windows();
        if (windows.is_visible(label) == false) windows.show(label);
    });
    // 12.
    log::info(tag, "visualizador aberto", {{"id", numero}, {"host", host}});
    return numero;
}

Resultado<void> mover(const lib::AppHandle& app, const Area& area) {
    if (!area_valida(area)) return VisualizadorError{VisualizadorError::Kind::AreaInvalida, {}};
    // With no viewer open nova_area gives none and the move still succeeds; a failed placement is
    // logged by recolocar and not returned.
    if (auto aberto = estado(app).nova_area(area)) recolocar(app, *aberto);
    return {};
}

void fechar(const lib::AppHandle& app) {
    // Forgetting comes first, so a move or reposition that arrives while the windows close finds
    // no record to act on. Closing by label prefix also reaches windows that have no record.
    estado(app).esquecer();
    auto& w = app.windows();
    for (const auto& label : w.labels())
        if (shell::is_viewer_label(label)) w.close(label);
}

void fechar_numero(const lib::AppHandle& app, std::uint64_t numero) {
    // The record is left alone here, unlike in fechar.
    auto label = rotulo(numero);
    auto& w = app.windows();
    if (w.exists(label)) w.close(label);
}

void reposicionar(const lib::AppHandle& app) {
    if (auto aberto = estado(app).aberto()) recolocar(app, *aberto);
}

void registrar(const lib::AppHandle& app) {
    auto viewers = app.states().ensure<Visualizador>();
    // The shell gets plain callables, so it needs no knowledge of the viewer state.
    shell::update_hooks([app, viewers](shell::AppHooks& hooks) {
        hooks.viewer_reposition = [app] { reposicionar(app); };
        hooks.viewer_close = [app] { fechar(app); };
        hooks.viewer_forget = [viewers](std::uint64_t numero) { viewers->esquecer_se(numero); };
    });
}

} // namespace zel::visualizador
