/*
 * Builds the card's device lists from a single enumeration, then asks separately whether system
 * audio can be captured.
 */
#include "audio/devices.hpp"

#include "audio/capture.hpp"
#include "audio/device.hpp"

namespace zel::audio {

Devices list_devices(const lib::AppHandle& app) {
    Devices out;
    auto layer = host(app);
    // 1-3. Both directions from one enumeration, compared with each direction's default.
    if (auto list = layer->devices()) {
        for (const auto& d : list->devices) {
            // Without an identifier a device could not be chosen later.
            if (d.id.empty()) continue;
            const auto name = d.description.value_or(d.name);
            // An absent default equals no identifier, so nothing is flagged then.
            if (d.supports_input) out.input.push_back({d.id, name, list->default_input_id == d.id});
            if (d.supports_output) out.output.push_back({d.id, name, list->default_output_id == d.id});
        }
    }
    // 4.
    out.system_audio_supported = system_audio_supported(app);
    return out;
}

} // namespace zel::audio
