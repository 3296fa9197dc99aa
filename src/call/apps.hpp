#pragma once
// The call applications the watchers know, by the process key the microphone scan gives
// (a binary's name here: "teams-for-linux", "zoom", "firefox-esr", "chrome", …).
#include <optional>
#include <string>
#include <string_view>

namespace zel::call {

// The display name of a call application: the first rule of the table whose needle the
// lower-cased key contains; nothing for any other process ("pid:" keys included).
std::optional<std::string> app_name(std::string_view process_key);

} // namespace zel::call
