#pragma once
// The desktop's sound settings, where the user picks and unmutes the microphone: the program
// of the running desktop when it is installed, else the first installed one of a short list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::audio {

// The command line that opens the input page of the sound settings, or nothing when no known
// program is installed. `desktops`: XDG_CURRENT_DESKTOP ("ubuntu:GNOME"); `path`: PATH.
std::optional<std::vector<std::string>> sound_settings_command(std::string_view desktops, std::string_view path);

// The same for this process's environment.
std::optional<std::vector<std::string>> sound_settings_command();

} // namespace zel::audio
