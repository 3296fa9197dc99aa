#pragma once
// The chosen devices (`AudioSettings`) in the store's settings, under the key "audio":
// compact JSON with both keys always written (null for the system default).
#include "audio/types.hpp"
#include "storage/error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zel::storage {
class Store;
}

namespace zel::audio {

inline constexpr const char* settings_key = "audio";

// The stored text read for use: nothing stored, or text that is not valid `AudioSettings`
// JSON, gives both devices as the default.
AudioSettings parse_settings(const std::optional<std::string>& stored);
std::string settings_text(const AudioSettings& settings);

// Reads and writes the setting (blocking: run them on the pool for blocking work). Only a
// failing store is an error.
storage::Result<AudioSettings> read_settings(storage::Store& store);
storage::Result<void> write_settings(storage::Store& store, const AudioSettings& settings);

} // namespace zel::audio
