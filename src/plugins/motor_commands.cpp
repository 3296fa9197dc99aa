// Command bodies of plug-in engines.
#include "plugins/motor_commands.hpp"

#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"
#include "plugins/execucao.hpp"
#include "plugins/motor.hpp"
#include "plugins/motor_eventos.hpp"
#include "plugins/plugins.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zel::plugins::execucao {

namespace {

using boost::asio::awaitable;
using lib::Outcome;

// Arguments for opening an engine. The optional ones arrive as sent and are checked together by
// conferir_pedido; use its result afterwards, not these raw fields.
struct Abertura {
    std::string id;
    std::string url;
    std::string dono;
    std::optional<std::string> sessao;
    std::optional<std::vector<std::string>> args;
    std::optional<std::map<std::string, std::string>> env;
};
// The quoted keys are what the page must send, so renaming one breaks its callers even when the
// C++ field keeps its name.
constexpr auto describe(json::Tag<Abertura>) {
    return lib::arguments<Abertura>(json::required("id", &Abertura::id), json::required("url", &Abertura::url),
                                    json::required("dono", &Abertura::dono), json::optional("sessao", &Abertura::sessao),
                                    json::optional("args", &Abertura::args), json::optional("env", &Abertura::env));
}

// Runs the cheap checks first, then the manifest, the installation and finally the start. Each
// step returns its own error code, so a refused argument costs no network request.
awaitable<Outcome<std::string>> plugin_motor_abrir(lib::AppHandle app, Abertura args) {
    if (!id_valido(args.id) || !dono_valido(args.dono)) co_return lib::fail("parametro_invalido");
    ZEL_CO_TRY(const auto pedido, conferir_pedido(args.sessao, args.args, args.env));
    ZEL_CO_TRY(auto achado, comecar(app, args.dono, pedido.sessao));
    // A value from comecar is already the answer, so neither the manifest nor the engine is
    // fetched. An empty one means carrying on.
    if (achado) co_return std::move(*achado);
    auto avisar = avisos_para_a_tela(app, args.dono);
    // The manifest as `plugin_manifest` fetches it, with its codes.
    auto base = url_da_tela(args.url);
    if (!base) co_return lib::fail("plugin_url_invalida");
    ZEL_CO_TRY(auto manifesto, co_await manifesto_do_site(args.id, std::move(*base)));
    // `motor` is optional in the manifest: a plug-in without one is valid but has no engine to
    // open.
    if (!manifesto.motor || !manifesto.motor->is_object()) co_return lib::fail("motor_indisponivel");
    ZEL_CO_TRY(auto motor, motor::ler_motor(*manifesto.motor));
    // Shared because the callback below keeps its own reference while the download runs. `avisar`
    // is needed again by subir, so it is moved only there.
    auto progresso = std::make_shared<Progresso>(avisar, app.clock_ptr());
    // Named, not temporaries of the co_await expression (GCC 12 would destroy them twice).
    motor::AoBaixar ao_baixar = [progresso](std::uint64_t recebido, std::optional<std::uint64_t> total) {
        progresso->avisar(recebido, total);
    };
    // Holds its own `app`, since preparar calls it later, during the cleanup. The folder it
    // receives is a version folder, not the platform folder inside it.
    std::function<bool(const std::filesystem::path&)> rodando = [app](const std::filesystem::path& pasta) {
        return em_uso(app, pasta);
    };
    auto preparo = motor::preparar(app, args.id, std::move(motor), std::move(ao_baixar), std::move(rodando));
    ZEL_CO_TRY(auto executavel, co_await std::move(preparo));
    // Asked for only once the engine is in place, so a failed download never gets this far.
    ZEL_CO_TRY(auto dados, pasta_de_dados(app, args.id));
    co_return subir(app, args.id, args.dono, pedido, executavel, dados, std::move(avisar));
}

// One line for a running engine, addressed by owner and channel.
struct Envio {
    std::string dono;
    std::string canal;
    std::string linha;
};
constexpr auto describe(json::Tag<Envio>) {
    return lib::arguments<Envio>(json::required("dono", &Envio::dono), json::required("canal", &Envio::canal),
                                 json::required("linha", &Envio::linha));
}

// The line is checked before anything is handed on, so a refused line never reaches enviar. The
// arguments are moved because they are not used again.
awaitable<Outcome<void>> plugin_motor_enviar(lib::AppHandle app, Envio args) {
    ZEL_CO_CHECK(conferir_linha(args.linha));
    co_return co_await enviar(std::move(app), std::move(args.dono), std::move(args.canal), std::move(args.linha));
}

// Names one engine by owner and channel; closing everything an owner has takes a bare `dono`
// instead.
struct Fechamento {
    std::string dono;
    std::string canal;
};
constexpr auto describe(json::Tag<Fechamento>) {
    return lib::arguments<Fechamento>(json::required("dono", &Fechamento::dono),
                                      json::required("canal", &Fechamento::canal));
}

// Nothing is awaited here: the body is a coroutine only to match the form of the other commands,
// and fechar's own result is the reply.
awaitable<Outcome<void>> plugin_motor_fechar(lib::AppHandle app, Fechamento args) {
    co_return fechar(app, args.dono, args.canal);
}

// Reports success once fechar_do_dono returns, with no count of what was closed.
awaitable<Outcome<void>> plugin_motor_fechar_todos(lib::AppHandle app, std::string dono) {
    fechar_do_dono(app, dono);
    co_return Outcome<void>();
}

// For "motor.linha" and a `dados` type X it gives { dono: string; evento: "motor.linha"; dados: X
// }. The event name is inserted unescaped, so it must hold no quotes.
std::string aviso_form(std::string_view evento, const std::string& dados) {
    return "{ dono: string; evento: \"" + std::string(evento) + "\"; dados: " + dados + " }";
}

} // namespace

// Joins the three forms with "|", so checking `evento` tells the interface which `dados` it has.
// In C++ `evento` is a plain string and `dados` plain Json, so a new event must be added here by
// hand.
std::string ts_type(json::Tag<Aviso>, lib::TsTypes& types) {
    const std::string baixando = lib::ts_type<Baixando>(types);
    const std::string linha = lib::ts_type<Linha>(types);
    const std::string fechou = lib::ts_type<Fechou>(types);
    types.add("PluginMotorAviso", aviso_form("motor.baixando", baixando) + " | " + aviso_form("motor.linha", linha) +
                                      " | " + aviso_form("motor.fechou", fechou));
    return "PluginMotorAviso";
}

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&plugin_motor_abrir>("plugin_motor_abrir", async, lib::Area::Plugins));
    rows.add(command<&plugin_motor_enviar>("plugin_motor_enviar", async, lib::Area::Plugins));
    rows.add(command<&plugin_motor_fechar>("plugin_motor_fechar", async, lib::Area::Plugins));
    // This command takes a bare string instead of a described struct, so its argument name is
    // given here.
    rows.add(command<&plugin_motor_fechar_todos>("plugin_motor_fechar_todos", async, lib::Area::Plugins, {"dono"}));
    rows.add_event(lib::event_row(plugin_motor));
}

} // namespace zel::plugins::execucao
