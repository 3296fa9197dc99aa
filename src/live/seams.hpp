#pragma once
// What live rooms ask of features not built yet: whether copilot runs for a meeting (the
// copilot module answers here once it exists; until then, never).
#include "lib/app_handle.hpp"

#include <string>

namespace zel::live {

bool copilot_roda(const lib::AppHandle& app, const std::string& meeting_id);

} // namespace zel::live
