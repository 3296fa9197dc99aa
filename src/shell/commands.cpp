// Command bodies of the application itself.
#include "shell/commands.hpp"

#include "config/app_config.hpp"
#include "lib/command.hpp"
#include "shell/events.hpp"

namespace zel::shell {

namespace {

// The product version fixed at build time.
lib::Outcome<std::string> app_version() { return std::string(config::version()); }

} // namespace

void add_commands(lib::CommandRows& rows) {
    rows.add(lib::command<&app_version>("app_version", lib::immediate, lib::Area::Shell));
    rows.add_event(lib::event_row(viewer_closed));
    rows.add_event(lib::event_row(window_moved));
}

} // namespace zel::shell
