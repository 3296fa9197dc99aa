// Command bodies of plug-in engines.
#include "plugins/engine_commands.hpp"

#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"
#include "plugins/engine_processes.hpp"
#include "plugins/engine.hpp"
#include "plugins/engine_events.hpp"
#include "plugins/plugins.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zel::plugins::engine_processes {

namespace {

using boost::asio::awaitable;
using lib::Outcome;

// Left out, null args and env stay empty, and a missing session counts as the empty one, so two
// opens by one owner without a session share an engine.
struct Opening {
    std::string id;
    std::string url;
    std::string owner;
    std::optional<std::string> session;
    std::optional<std::vector<std::string>> args;
    std::optional<std::map<std::string, std::string>> env;
};
constexpr auto describe(json::Tag<Opening>) {
    return lib::arguments<Opening>(json::required("id", &Opening::id), json::required("url", &Opening::url),
                                    json::required("dono", &Opening::owner), json::optional("sessao", &Opening::session),
                                    json::optional("args", &Opening::args), json::optional("env", &Opening::env));
}

// Answers the channel of a running engine or brings up a new one. The cheap checks come first,
// then the manifest, the package and the data folder, and the process last; the first failure ends
// the opening with its code.
awaitable<Outcome<std::string>> plugin_engine_open(lib::AppHandle app, Opening args) {
    if (!valid_id(args.id) || !valid_owner(args.owner)) co_return lib::fail("parametro_invalido");
    ZEL_CO_TRY(const auto request, check_request(args.session, args.args, args.env));
    // This also marks the owner active before it has an engine, so a close_all during the download
    // moves it to the closed owners and spawn then refuses.
    ZEL_CO_TRY(auto found, start(app, args.owner, request.session));
    // A reused engine keeps the arguments and environment it was started with; this request's are
    // dropped.
    if (found) co_return std::move(*found);
    auto notify = notices_to_screen(app, args.owner);
    // The manifest as `plugin_manifest` fetches it, with its codes.
    auto base = page_url(args.url);
    if (!base) co_return lib::fail("plugin_url_invalida");
    ZEL_CO_TRY(auto manifest, co_await site_manifest(app, args.id, std::move(*base)));
    if (!manifest.engine || !manifest.engine->is_object()) co_return lib::fail("motor_indisponivel");
    ZEL_CO_TRY(auto engine, engine::read_engine(*manifest.engine));
    // Shared because the callback below outlives this statement. Notices less than 250 ms after
    // the last one sent are skipped: of pieces at 0, 100 and 260 ms the second goes unreported,
    // unless it completes the announced total.
    auto progress = std::make_shared<Progress>(notify, app.clock_ptr());
    // Named, not temporaries of the co_await expression (GCC 12 would destroy them twice).
    engine::OnDownload on_download = [progress](std::uint64_t received, std::optional<std::uint64_t> total) {
        progress->notify(received, total);
    };
    // Asked about version folders before old ones are removed, so an engine still running keeps
    // its files.
    std::function<bool(const std::filesystem::path&)> running = [app](const std::filesystem::path& folder) {
        return in_use(app, folder);
    };
    auto preparation = engine::prepare(app, args.id, std::move(engine), std::move(on_download), std::move(running));
    ZEL_CO_TRY(auto executable, co_await std::move(preparation));
    ZEL_CO_TRY(auto data, data_folder(app, args.id));
    // The awaits above may have let another opening finish or the owner close, so spawn repeats
    // both checks under the registry's lock and may answer an existing channel.
    co_return spawn(app, args.id, args.owner, request, executable, data, std::move(notify));
}

struct Sending {
    std::string owner;
    std::string channel;
    std::string line;
};
constexpr auto describe(json::Tag<Sending>) {
    return lib::arguments<Sending>(json::required("dono", &Sending::owner), json::required("canal", &Sending::channel),
                                 json::required("linha", &Sending::line));
}

awaitable<Outcome<void>> plugin_engine_send(lib::AppHandle app, Sending args) {
    // A line break inside would reach the engine as two lines, since send adds the final one
    // itself.
    ZEL_CO_CHECK(check_line(args.line));
    co_return co_await send(std::move(app), std::move(args.owner), std::move(args.channel), std::move(args.line));
}

struct Closing {
    std::string owner;
    std::string channel;
};
constexpr auto describe(json::Tag<Closing>) {
    return lib::arguments<Closing>(json::required("dono", &Closing::owner),
                                      json::required("canal", &Closing::channel));
}

// Returns before the engine has ended: its input closes after any write in progress, and the stop
// fires after GRACE if it is still registered.
awaitable<Outcome<void>> plugin_engine_close(lib::AppHandle app, Closing args) {
    co_return close(app, args.owner, args.channel);
}

// The owner stays closed for good: a later open with the same `dono` gets "canal_fechado", even if
// it had no engines.
awaitable<Outcome<void>> plugin_engine_close_all(lib::AppHandle app, std::string owner) {
    close_of_owner(app, owner);
    co_return Outcome<void>();
}

// Here `data` is the name of a TypeScript type, not a value: "motor.linha" with `X` gives { dono:
// string; evento: "motor.linha"; dados: X }.
std::string notice_form(std::string_view event, const std::string& data) {
    return "{ dono: string; evento: \"" + std::string(event) + "\"; dados: " + data + " }";
}

} // namespace

// The record's `dados` is free JSON; this union ties its shape to `evento`, so it must change with
// the events sent.
std::string ts_type(json::Tag<Notice>, lib::TsTypes& types) {
    const std::string downloading = lib::ts_type<Downloading>(types);
    const std::string line = lib::ts_type<Line>(types);
    const std::string closed = lib::ts_type<Closed>(types);
    types.add("PluginEngineNotice", notice_form("motor.baixando", downloading) + " | " +
                                      notice_form("motor.linha", line) + " | " + notice_form("motor.fechou", closed));
    return "PluginEngineNotice";
}

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&plugin_engine_open>("plugin_motor_abrir", async, lib::Area::Plugins));
    rows.add(command<&plugin_engine_send>("plugin_motor_enviar", async, lib::Area::Plugins));
    rows.add(command<&plugin_engine_close>("plugin_motor_fechar", async, lib::Area::Plugins));
    // This body takes a bare string rather than a described struct, so its argument's name is
    // given here.
    rows.add(command<&plugin_engine_close_all>("plugin_motor_fechar_todos", async, lib::Area::Plugins, {"dono"}));
    rows.add_event(lib::event_row(plugin_engine));
}

} // namespace zel::plugins::engine_processes
