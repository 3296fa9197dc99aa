/*
 * Answers with the configured version wrapped as a JSON string; no arguments are read.
 */
#include "commands/app/commands.hpp"

#include "config/app_config.hpp"

#include <nlohmann/json.hpp>

namespace zel::commands::app {

lib::Answer app_version(lib::Args&) { return lib::ok(lib::Json(std::string(config::version))); }

} // namespace zel::commands::app
