#pragma once
// What live rooms ask of other features: whether the copilot runs for a meeting (switched on
// for that meeting's recording).
#include "lib/app_handle.hpp"

#include <string>

namespace zel::live {

bool copilot_running(const lib::AppHandle& app, const std::string& meeting_id);

} // namespace zel::live
