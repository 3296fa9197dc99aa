#pragma once
// Whether the call applications' audio can be captured here. The probe asks the system for
// its version with "sw_vers"; where that command does not exist (Linux) the version is
// unknown and capture counts as supported.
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
bool system_audio_supported();

} // namespace zel::lib
