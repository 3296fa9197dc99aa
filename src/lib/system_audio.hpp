#pragma once
// Whether this system's version allows capturing the call applications' audio. The probe asks
// the system for its version with "sw_vers"; where that command does not exist (Linux) the
// version is unknown and capture counts as allowed. (Whether the sound server can actually
// capture an output is the audio module's question: audio::system_audio_supported.)
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace zel::lib {

using OsVersion = std::pair<std::uint32_t, std::uint32_t>;

// Parses the output of "sw_vers -productVersion": "14.2", "14", "+15.0.1".
std::optional<OsVersion> parse_macos_version(std::string_view output);
std::optional<OsVersion> macos_version();
bool system_audio_supported_for(std::optional<OsVersion> version);
// Computed once per process.
bool version_allows_system_audio();

} // namespace zel::lib
