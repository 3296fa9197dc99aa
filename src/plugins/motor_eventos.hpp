#pragma once
// The event "plugin-motor": everything an engine's page hears about its engines, as
// {`dono`, `evento`, `dados`} to every window; the plug-in host hands it to the frame that
// owns `dono`.
//
//   "motor.baixando" {recebido, total | null}   the package is downloading (not tied to a channel)
//   "motor.linha"    {canal, linha}             one line of the engine's standard output
//   "motor.fechou"   {canal, codigo | null}     the engine is gone (once per engine)
#include "domain/json/describe.hpp"
#include "lib/command_row.hpp"
#include "lib/event.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zel::plugins::execucao {

struct Baixando {
    std::uint64_t recebido = 0;
    std::optional<std::uint64_t> total;
};
constexpr auto describe(json::Tag<Baixando>) {
    return json::record<Baixando>("MotorBaixando", json::required("recebido", &Baixando::recebido),
                                  json::optional("total", &Baixando::total));
}

struct Linha {
    std::string canal;
    std::string linha;
};
constexpr auto describe(json::Tag<Linha>) {
    return json::record<Linha>("MotorLinha", json::required("canal", &Linha::canal),
                               json::required("linha", &Linha::linha));
}

struct Fechou {
    std::string canal;
    std::optional<int> codigo; // the exit status 0-255; null when killed or not known
};
constexpr auto describe(json::Tag<Fechou>) {
    return json::record<Fechou>("MotorFechou", json::required("canal", &Fechou::canal),
                                json::optional("codigo", &Fechou::codigo));
}

struct Aviso {
    std::string dono;
    std::string evento;
    Json dados;
};
constexpr auto describe(json::Tag<Aviso>) {
    return json::record<Aviso>("PluginMotorAviso", json::required("dono", &Aviso::dono),
                               json::required("evento", &Aviso::evento), json::required("dados", &Aviso::dados));
}
// For the interface: one form per `evento`, each with its `dados`.
std::string ts_type(json::Tag<Aviso>, lib::TsTypes& types);

inline constexpr lib::Event<Aviso> plugin_motor{"plugin-motor"};

} // namespace zel::plugins::execucao
