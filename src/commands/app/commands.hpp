#pragma once
// Command bodies of the application itself.
#include "lib/commands.hpp"

namespace zel::commands::app {

// The product version fixed at build time.
lib::Answer app_version(lib::Args& args);

} // namespace zel::commands::app
