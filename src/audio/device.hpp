#pragma once
// The audio device layer: our own small interface over the machine's sound system, the
// operations the capture channels and the device list rely on. The program uses the
// PulseAudio layer (it works the same against PipeWire's PulseAudio server); unit tests
// install a scripted fake (audio/fake_host.hpp).
//
// A device identifier text is the layer's name, a colon and the layer's own identifier of the
// device ("pulse:alsa_input.usb-mic"). Building an input stream on an output device captures
// what is played through that device (loopback).
#include "domain/result.hpp"
#include "audio/convert.hpp"
#include "lib/app_handle.hpp"

#include <boost/system/result.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::audio {

enum class Direction : std::uint8_t { Input, Output };

struct StreamFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
    std::string format_name; // the layer's name of the format (for an unsupported one)
};

struct Device {
    std::string id;                         // the identifier text; empty when it has none
    std::string name;                       // display name
    std::optional<std::string> description; // the description's name, when it can be read
    Direction direction = Direction::Input; // the direction it was taken for
    bool supports_input = false;
    bool supports_output = false;
    std::string handle; // the layer's own reference to it
};

struct DeviceList {
    std::vector<Device> devices; // in the layer's order; a device of both directions appears once
    std::optional<std::string> default_input_id;
    std::optional<std::string> default_output_id;
};

// A running input stream; destroying it stops it, and no callback runs once the destructor
// has returned.
class Stream {
public:
    virtual ~Stream() = default;
    virtual zel::Result<void, std::string> play() = 0;
};

// Called on the layer's own thread with one block of interleaved samples (all channels) in
// the stream's format. Must not wait or lock.
using DataCallback = std::function<void(const void* data, std::size_t samples)>;
using ErrorCallback = std::function<void(const std::string& error)>;

class Host {
public:
    virtual ~Host() = default;

    // The layer's name: the part before the colon of its identifier texts.
    virtual std::string_view name() const = 0;

    virtual std::optional<Device> default_input() = 0;
    virtual std::optional<Device> default_output() = 0;
    // The device whose own identifier (after the colon) is `local_id`, in that direction.
    virtual std::optional<Device> find(Direction direction, std::string_view local_id) = 0;
    virtual zel::Result<DeviceList, std::string> devices() = 0;

    // The device's default format in the direction it was taken for.
    virtual zel::Result<StreamFormat, std::string> default_format(const Device& device) = 0;
    // An input stream on the device (loopback for an output device), with the device's
    // default buffer size, not yet started.
    virtual zel::Result<std::unique_ptr<Stream>, std::string> build_input_stream(
        const Device& device, const StreamFormat& format, DataCallback data, ErrorCallback error) = 0;

    // Whether some output's sound can be captured here (a monitor of an output exists).
    virtual bool can_capture_output() = 0;

    // The keys of the other processes recording from a microphone now, each once, in
    // ascending order (a process's binary name, else its application name, else "pid:N").
    // Blocking; the error text when the sound system cannot be asked.
    virtual zel::Result<std::vector<std::string>, std::string> microphone_users() = 0;
};

// The application's layer: the PulseAudio layer unless a test installed another in it.
std::shared_ptr<Host> host(const lib::AppHandle& app);
void set_host(const lib::AppHandle& app, std::shared_ptr<Host> replacement); // nullptr: back to the default

struct DeviceId {
    std::string_view host;
    std::string_view local; // everything after the first colon
};
// A device identifier text split at its first colon; nothing without a colon or a layer name.
std::optional<DeviceId> parse_device_id(std::string_view text);

} // namespace zel::audio
