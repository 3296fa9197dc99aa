// Command bodies of the document viewer.
#include "visualizador/commands.hpp"

#include "lib/command.hpp"
#include "lib/log.hpp"
#include "visualizador/visualizador.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zel::visualizador {

namespace {

using boost::asio::awaitable;

// The new viewer's number; every failure is logged with its text and answered with its code.
awaitable<Resultado<std::uint64_t>> viewer_open(lib::AppHandle app, std::string url, Area area) {
    auto aberto = abrir(app, url, area);
    if (!aberto) log::warn("visualizador", "não deu para abrir o visualizador", {{"error", aberto.error().log_text()}});
    co_return aberto;
}

awaitable<Resultado<void>> viewer_move(lib::AppHandle app, Area area) { co_return mover(app, area); }

// With a number, that viewer's window; without, every viewer.
awaitable<Resultado<void>> viewer_close(lib::AppHandle app, std::optional<std::uint64_t> id) {
    if (id) fechar_numero(app, *id);
    else fechar(app);
    co_return Resultado<void>{};
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&viewer_open>("viewer_open", async, lib::Area::Boards, {"url", "area"}));
    rows.add(command<&viewer_move>("viewer_move", async, lib::Area::Boards, {"area"}));
    rows.add(command<&viewer_close>("viewer_close", async, lib::Area::Boards, {"id"}));
}

} // namespace zel::visualizador
