#pragma once
// Command body of the workspace mirror.
#include "lib/commands.hpp"

namespace zel::commands::workspace {

boost::asio::awaitable<lib::Answer> sync_workspace(lib::Args args);

} // namespace zel::commands::workspace
