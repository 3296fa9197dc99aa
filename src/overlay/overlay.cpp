#include "overlay/overlay.hpp"

#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "overlay/boneco.hpp"
#include "overlay/watcher.hpp"

#include <chrono>
#include <memory>
#include <mutex>

namespace zel::overlay {

namespace {

constexpr std::string_view tag = "zel::overlay";
constexpr auto passo_do_seguimento = std::chrono::milliseconds(700);
// Every floating window shows the interface's one page; its window label chooses the view.
constexpr std::string_view pagina_das_janelas = "/index.html";

// The main window out of view: minimised, hidden, or the application in the background (no
// focus on the main window nor on a document viewer). A failed question counts as "no".
Vista vista_da_principal(lib::Windows& w, bool gravando) {
    Vista v;
    v.gravando = gravando;
    v.minimizada = w.is_minimized("main").value_or(false);
    v.invisivel = !w.is_visible("main").value_or(true);
    auto focada = w.is_focused("main");
    if (focada && !*focada) {
        v.sem_foco = true;
        for (const auto& label : w.labels()) {
            if (!label.starts_with("visualizador-")) continue;
            if (w.is_focused(label).value_or(false)) {
                v.sem_foco = false;
                break;
            }
        }
    }
    return v;
}

// The tips column: hidden when not wanted; made (hidden) the first time it is wanted; an
// existing column is shown only by its page's size report.
void passo_das_dicas(const lib::AppHandle& app, bool quer) {
    auto& w = app.windows();
    if (!quer) {
        if (w.exists(dicas_label)) w.hide(dicas_label);
        return;
    }
    if (w.exists(dicas_label)) return;
    if (criar_flutuante(app, dicas_label, "dicas", {336, 80}, "não deu para abrir a coluna de dicas"))
        log::info(tag, "coluna de dicas criada", {{"url", pagina_das_janelas}});
}

boost::asio::awaitable<void> seguir_gravacao(lib::AppHandle app) {
    auto& watcher = overlay::watcher(app);
    for (;;) {
        co_await lib::sleep_for(passo_do_seguimento);
        if (!app.stopping() && watcher.gravando()) {
            sync(app);
            continue;
        }
        watcher.seguindo = false;
        if (!app.stopping()) sync(app);
        co_return;
    }
}

} // namespace

lib::WindowSpec janela_flutuante(std::string_view label, std::string pagina, lib::Extent tamanho) {
    lib::WindowSpec spec;
    spec.label = std::string(label);
    spec.url = std::string(pagina_das_janelas);
    spec.title = "ZEL";
    spec.size = tamanho;
    spec.visible = false;
    spec.transparent = true;
    spec.decorations = false;
    spec.always_on_top = true;
    spec.resizable = false;
    spec.focus_on_show = false;
    spec.skip_taskbar = true;
    spec.navigation = so_a_pagina(std::move(pagina));
    return spec;
}

bool criar_flutuante(const lib::AppHandle& app, std::string_view label, std::string pagina, lib::Extent tamanho,
                     std::string_view falhou) {
    auto& w = app.windows();
    if (!w.create(janela_flutuante(label, std::move(pagina), tamanho))) {
        log::warn(tag, falhou, {{"error", "a janela não pôde ser criada"}});
        return false;
    }
    w.set_all_workspaces(label, true);
    return true;
}

void sync(const lib::AppHandle& app) {
    auto& w = app.windows();
    bool gravando = watcher(app).gravando();
    if (!w.exists("main")) {
        boneco::atualizar(app, Vista{gravando, false, false, false});
        passo_das_dicas(app, false);
        return;
    }
    auto vista = vista_da_principal(w, gravando);
    boneco::atualizar(app, vista);
    passo_das_dicas(app, quer_dicas(vista));
}

void on_recording(const lib::AppHandle& app, bool started) {
    sync(app);
    if (!started) return;
    if (watcher(app).seguindo.exchange(true)) return;
    app.spawn([app]() { return seguir_gravacao(app); });
}

void mostrar_principal(const lib::AppHandle& app) {
    auto& w = app.windows();
    if (w.exists("main")) {
        w.unminimize("main");
        w.show("main");
        w.focus("main");
    }
    sync(app);
}

std::optional<Tela> tela(const lib::AppHandle& app) {
    auto& w = app.windows();
    auto screens = w.screens();
    if (screens.empty()) return std::nullopt;
    auto position = w.outer_position("main");
    auto size = w.outer_size("main");
    if (position && size)
        if (auto da_principal = tela_de(screens, *position, *size)) return tela_fisica(*da_principal);
    return tela_fisica(screens.front()); // the primary screen comes first
}

std::optional<Retangulo> boneco_a_vista(const lib::AppHandle& app) {
    auto& w = app.windows();
    if (!w.exists(boneco_label) || !w.is_visible(boneco_label).value_or(false)) return std::nullopt;
    auto position = w.outer_position(boneco_label);
    auto size = w.outer_size(boneco_label);
    if (!position || !size) return std::nullopt;
    double s = w.scale_factor(boneco_label).value_or(1);
    return Retangulo{fisico(position->x, s), fisico(position->y, s), fisico(size->width, s), fisico(size->height, s)};
}

void criar_convite(const lib::AppHandle& app) {
    auto& w = app.windows();
    if (w.exists(convite_label)) return;
    if (criar_flutuante(app, convite_label, "convite", {360, 96}, "não deu para abrir a janela do convite"))
        log::info(tag, "janela do convite criada", {{"url", pagina_das_janelas}});
}

std::function<bool(std::string_view)> so_a_pagina(std::string pagina) {
    struct Guarda {
        std::mutex mutex;
        std::optional<std::string> primeira;
    };
    auto guarda = std::make_shared<Guarda>();
    return [guarda, pagina = std::move(pagina)](std::string_view url) {
        std::lock_guard lock(guarda->mutex);
        if (!guarda->primeira) {
            log::info(tag, "janela flutuante carregou", {{"janela", pagina}, {"url", std::string(url)}});
            guarda->primeira = std::string(url);
            return true;
        }
        if (url == *guarda->primeira) return true;
        log::warn(tag, "navegação recusada numa janela flutuante",
                  {{"janela", pagina}, {"de", *guarda->primeira}, {"para", std::string(url)}});
        return false;
    };
}

} // namespace zel::overlay
