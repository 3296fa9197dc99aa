#pragma once
// The event "plugin-motor": everything an engine's page hears about its engines, as
// {`dono`, `evento`, `dados`} to every window; the plug-in host hands it to the frame that
// owns `dono`.
//
//   "motor.baixando" {recebido, total | null}   the package is downloading (not tied to a channel)
//   "motor.linha"    {canal, linha}             one line of the engine's standard output, in order
//   "motor.fechou"   {canal, codigo | null}     the engine is gone (once per engine)
//
// An engine that writes fast costs the page one event per line, but not one socket message per
// line: the page's socket carries whatever events wait together in one message.
#include "domain/json/describe.hpp"
#include "lib/command_row.hpp"
#include "lib/event.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::plugins::engine_processes {

struct Downloading {
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
};
constexpr auto describe(json::Tag<Downloading>) {
    return json::record<Downloading>("EngineDownloading", json::required("recebido", &Downloading::received),
                                  json::optional("total", &Downloading::total));
}

struct Line {
    std::string channel;
    std::string line;
};
constexpr auto describe(json::Tag<Line>) {
    return json::record<Line>("EngineLine", json::required("canal", &Line::channel),
                              json::required("linha", &Line::line));
}

struct Closed {
    std::string channel;
    std::optional<int> code; // the exit status 0-255; null when killed or not known
};
constexpr auto describe(json::Tag<Closed>) {
    return json::record<Closed>("EngineClosed", json::required("canal", &Closed::channel),
                                json::optional("codigo", &Closed::code));
}

struct Notice {
    std::string owner;
    std::string event;
    Json data;
};
constexpr auto describe(json::Tag<Notice>) {
    return json::record<Notice>("PluginEngineNotice", json::required("dono", &Notice::owner),
                               json::required("evento", &Notice::event), json::required("dados", &Notice::data));
}
// For the interface: one form per `evento`, each with its `dados`.
std::string ts_type(json::Tag<Notice>, lib::TsTypes& types);

inline constexpr lib::Event<Notice> plugin_engine{"plugin-motor"};

} // namespace zel::plugins::engine_processes
