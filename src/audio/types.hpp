#pragma once
// The audio module's records and their JSON forms.
#include "domain/json/describe.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::audio {

// The chosen microphone (`input`) and the output device captured as system audio
// (`output`): a device identifier text from the device list, absent for the system default.
// Stored under the setting "audio". Read as an object (other keys ignored, a repeated key
// refused) or as an array [input, output].
struct AudioSettings {
    std::optional<std::string> input;
    std::optional<std::string> output;

    friend bool operator==(const AudioSettings&, const AudioSettings&) = default;
};
constexpr auto describe(json::Tag<AudioSettings>) {
    return json::record<AudioSettings>("AudioSettings", json::optional("input", &AudioSettings::input),
                                       json::optional("output", &AudioSettings::output));
}

// One device of the machine as the audio card lists it.
struct AudioDevice {
    std::string id;   // the device identifier text ("pulse:<name>")
    std::string name; // the device's description, else its display name
    bool is_default = false;

    friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};
constexpr auto describe(json::Tag<AudioDevice>) {
    return json::record<AudioDevice>("AudioDevice", json::required("id", &AudioDevice::id),
                                     json::required("name", &AudioDevice::name),
                                     json::required("isDefault", &AudioDevice::is_default));
}

struct Devices {
    std::vector<AudioDevice> input;
    std::vector<AudioDevice> output;
    bool system_audio_supported = false;
};
constexpr auto describe(json::Tag<Devices>) {
    return json::record<Devices>("AudioDevices", json::required("input", &Devices::input),
                                 json::required("output", &Devices::output),
                                 json::required("systemAudioSupported", &Devices::system_audio_supported));
}

// Payload of "audio:level", every 80 ms while a channel runs.
struct Level {
    std::string channel;
    float level = 0;
    std::uint32_t silent_ms = 0;
};
constexpr auto describe(json::Tag<Level>) {
    return json::record<Level>("AudioLevel", json::required("channel", &Level::channel),
                               json::required("level", &Level::level), json::required("silentMs", &Level::silent_ms));
}

// Payload of "audio:channel-down", once, when a channel gives up.
struct ChannelDown {
    std::string channel;
    std::string device;
    std::string error;
};
constexpr auto describe(json::Tag<ChannelDown>) {
    return json::record<ChannelDown>("AudioChannelDown", json::required("channel", &ChannelDown::channel),
                                     json::required("device", &ChannelDown::device),
                                     json::required("error", &ChannelDown::error));
}

} // namespace zel::audio
