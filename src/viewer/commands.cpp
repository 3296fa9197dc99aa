// Command bodies of the document viewer.
#include "viewer/commands.hpp"

#include "lib/command.hpp"
#include "lib/log.hpp"
#include "viewer/events.hpp"
#include "viewer/viewer.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zel::viewer {

namespace {

using boost::asio::awaitable;

// The new viewer's number; every failure is logged with its text and answered with its code.
awaitable<ViewerResult<std::uint64_t>> viewer_open(lib::AppHandle app, std::string url, Area area) {
    auto open_viewer = open(app, url, area);
    if (!open_viewer) log::warn("visualizador", "não deu para abrir o visualizador", {{"error", open_viewer.error().log_text()}});
    co_return open_viewer;
}

awaitable<ViewerResult<void>> viewer_move(lib::AppHandle app, Area area) { co_return move(app, area); }

// With a number, that viewer's window; without, every viewer.
awaitable<ViewerResult<void>> viewer_close(lib::AppHandle app, std::optional<std::uint64_t> id) {
    if (id) close_number(app, *id);
    else close(app);
    co_return ViewerResult<void>{};
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&viewer_open>("viewer_open", async, lib::Area::Boards, {"url", "area"}));
    rows.add(command<&viewer_move>("viewer_move", async, lib::Area::Boards, {"area"}));
    rows.add(command<&viewer_close>("viewer_close", async, lib::Area::Boards, {"id"}));
    rows.add_event(lib::event_row(viewer_load_failed));
}

} // namespace zel::viewer
