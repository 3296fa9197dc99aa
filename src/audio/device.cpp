#include "audio/device.hpp"

#include "audio/pulse.hpp"

#include <atomic>
#include <mutex>

namespace zel::audio {

namespace {
std::atomic<std::uint64_t> generation{1};
std::mutex host_mutex;
std::shared_ptr<Host>& host_slot() {
    static std::shared_ptr<Host> current;
    return current;
}
} // namespace

std::shared_ptr<Host> host() {
    std::lock_guard lock(host_mutex);
    auto& slot = host_slot();
    if (!slot) slot = pulse_host();
    return slot;
}

void set_host(std::shared_ptr<Host> replacement) {
    std::lock_guard lock(host_mutex);
    host_slot() = std::move(replacement);
    generation.fetch_add(1);
}

std::uint64_t host_generation() { return generation.load(); }

std::optional<DeviceId> parse_device_id(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    return DeviceId{text.substr(0, colon), text.substr(colon + 1)};
}

} // namespace zel::audio
