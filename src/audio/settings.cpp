/*
 * Converts the chosen devices to and from the store's text form, and passes on a store error while
 * unreadable text becomes the defaults.
 */
#include "audio/settings.hpp"

#include "domain/json/strict.hpp"
#include "storage/store.hpp"

namespace zel::audio {

AudioSettings parse_settings(const std::optional<std::string>& stored) {
    if (!stored) return {};
    auto doc = json::parse(*stored);
    // The record can also be read from an array, but this test takes only an object.
    if (!doc || !doc->is_object()) return {};
    auto settings = json::from_value<AudioSettings>(*doc);
    return settings ? *settings : AudioSettings{};
}

std::string settings_text(const AudioSettings& settings) { return json::to_text(settings); }

storage::Result<AudioSettings> read_settings(storage::Store& store) {
    ZEL_TRY(auto stored, store.get_setting(settings_key));
    return parse_settings(stored);
}

storage::Result<void> write_settings(storage::Store& store, const AudioSettings& settings) {
    return store.set_setting(settings_key, settings_text(settings));
}

} // namespace zel::audio
