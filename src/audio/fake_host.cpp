/*
 * Implements a device layer whose devices, defaults and failures are plain data set by its caller.
 * The setters fill the lists that the Host queries read, and build_input_stream turns a device
 * entry into a FakeStream registered in streams_. Once played, such a stream receives blocks and
 * errors through deliver and fail, which run its callbacks on the calling thread, until it is
 * destroyed. One recursive mutex guards the shared state, so a callback may query the host again
 * on the same thread.
 */
#include "audio/fake_host.hpp"

#include <algorithm>

namespace zel::audio {

// Holds the host by shared pointer while the host lists it by raw pointer, so the two form no
// cycle and the host outlives its streams.
class FakeHost::FakeStream final : public Stream {
public:
    FakeStream(std::shared_ptr<FakeHost> host, std::string local_id, bool play_fails, DataCallback data,
               ErrorCallback error)
        : host_(std::move(host)), local_id_(std::move(local_id)), play_fails_(play_fails), data_(std::move(data)),
          error_(std::move(error)) {}

    // Leaves the list under the lock, so a deliver or fail on another thread either finishes its
    // callback first or no longer finds the stream.
    ~FakeStream() override {
        std::lock_guard lock(host_->mutex_);
        std::erase(host_->streams_, this);
    }

    zel::Result<void, std::string> play() override {
        // A refused start leaves playing_ false, so deliver, fail and running_streams pass over
        // the stream.
        if (play_fails_) return std::string("o aparelho não iniciou");
        std::lock_guard lock(host_->mutex_);
        playing_ = true;
        return {};
    }

    std::shared_ptr<FakeHost> host_;
    std::string local_id_;
    // Copied from the DeviceSpec at build time; a later update of the device does not change a
    // stream already built.
    bool play_fails_;
    // Set by play and not cleared again: destruction is what ends a running stream.
    bool playing_ = false;
    DataCallback data_;
    ErrorCallback error_;
};

// Duplicate ids are kept, and spec_of then answers the one added first.
void FakeHost::add(DeviceSpec spec) {
    std::lock_guard lock(mutex_);
    devices_.push_back(std::move(spec));
}

// Streams already built stay listed, so deliver and fail still reach them after their device is
// gone.
void FakeHost::remove(const std::string& local_id) {
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [&](const DeviceSpec& d) { return d.local_id == local_id; });
}

// The change runs while devices_ is being iterated, so it must not add or remove devices.
void FakeHost::update(const std::string& local_id, const std::function<void(DeviceSpec&)>& change) {
    std::lock_guard lock(mutex_);
    for (auto& d : devices_)
        if (d.local_id == local_id) change(d);
}

// The id is not checked here; one that names no device makes default_input answer nothing.
void FakeHost::set_default_input(std::optional<std::string> local_id) {
    std::lock_guard lock(mutex_);
    default_input_ = std::move(local_id);
}

void FakeHost::set_default_output(std::optional<std::string> local_id) {
    std::lock_guard lock(mutex_);
    default_output_ = std::move(local_id);
}

void FakeHost::set_enumeration_fails(bool fails) {
    std::lock_guard lock(mutex_);
    enumeration_fails_ = fails;
}

void FakeHost::set_can_capture_output(bool can) {
    std::lock_guard lock(mutex_);
    can_capture_output_ = can;
}

void FakeHost::set_microphone_users(std::vector<std::string> keys) {
    std::lock_guard lock(mutex_);
    microphone_users_ = std::move(keys);
}

void FakeHost::set_microphone_scan_error(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    microphone_scan_error_ = std::move(error);
}

// Walks from the back because streams are appended as they are built. With three streams of one
// device, the last of them not played, the second is chosen.
FakeHost::FakeStream* FakeHost::newest(const std::string& local_id) const {
    for (auto it = streams_.rbegin(); it != streams_.rend(); ++it)
        if ((*it)->local_id_ == local_id && (*it)->playing_) return *it;
    return nullptr;
}

bool FakeHost::deliver(const std::string& local_id, const void* data, std::size_t samples) {
    // The lock keeps the stream alive while its callback runs, as a real layer's would.
    std::lock_guard lock(mutex_);
    auto* stream = newest(local_id);
    if (!stream) return false;
    stream->data_(data, samples);
    return true;
}

// The stream stays playing after its error callback, so blocks can still be delivered after a
// failure.
bool FakeHost::fail(const std::string& local_id, const std::string& error) {
    std::lock_guard lock(mutex_);
    auto* stream = newest(local_id);
    if (!stream) return false;
    stream->error_(error);
    return true;
}

std::size_t FakeHost::running_streams(const std::string& local_id) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(streams_.begin(), streams_.end(), [&](const FakeStream* s) {
        return s->local_id_ == local_id && s->playing_;
    }));
}

int FakeHost::builds(const std::string& local_id) const {
    std::lock_guard lock(mutex_);
    auto it = builds_.find(local_id);
    return it == builds_.end() ? 0 : it->second;
}

int FakeHost::device_calls() const {
    std::lock_guard lock(mutex_);
    return device_calls_;
}

// The pointer leads into devices_, so it holds only until the list changes or the lock is
// released.
const FakeHost::DeviceSpec* FakeHost::spec_of(const std::string& local_id) const {
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](const DeviceSpec& d) { return d.local_id == local_id; });
    return it == devices_.end() ? nullptr : &*it;
}

// Prefixes the id and keeps the bare one as handle: "mic" gives the id "fake:mic" and the handle
// "mic", which default_format and build_input_stream look up.
Device FakeHost::device_of(const DeviceSpec& spec, Direction direction) const {
    Device d;
    d.id = spec.local_id.empty() ? "" : "fake:" + spec.local_id;
    d.name = spec.name;
    d.description = spec.description;
    d.direction = direction;
    d.supports_input = spec.input;
    d.supports_output = spec.output;
    d.handle = spec.local_id;
    return d;
}

std::optional<Device> FakeHost::default_input() {
    std::lock_guard lock(mutex_);
    ++device_calls_;
    if (!default_input_) return std::nullopt;
    const auto* spec = spec_of(*default_input_);
    if (!spec) return std::nullopt;
    return device_of(*spec, Direction::Input);
}

std::optional<Device> FakeHost::default_output() {
    std::lock_guard lock(mutex_);
    ++device_calls_;
    if (!default_output_) return std::nullopt;
    const auto* spec = spec_of(*default_output_);
    if (!spec) return std::nullopt;
    return device_of(*spec, Direction::Output);
}

std::optional<Device> FakeHost::find(Direction direction, std::string_view local_id) {
    std::lock_guard lock(mutex_);
    ++device_calls_;
    const auto* spec = spec_of(std::string(local_id));
    // A device without the asked direction counts as absent, so an output-only device is not found
    // as an input.
    if (!spec || (direction == Direction::Input ? !spec->input : !spec->output)) return std::nullopt;
    return device_of(*spec, direction);
}

zel::Result<DeviceList, std::string> FakeHost::devices() {
    std::lock_guard lock(mutex_);
    ++device_calls_;
    if (enumeration_fails_) return std::string("a enumeração falhou");
    DeviceList list;
    // A device that supports both directions is listed once, as an input.
    for (const auto& spec : devices_) list.devices.push_back(device_of(spec, spec.input ? Direction::Input : Direction::Output));
    if (default_input_ && spec_of(*default_input_) && !default_input_->empty()) list.default_input_id = "fake:" + *default_input_;
    if (default_output_ && spec_of(*default_output_) && !default_output_->empty())
        list.default_output_id = "fake:" + *default_output_;
    return list;
}

zel::Result<StreamFormat, std::string> FakeHost::default_format(const Device& device) {
    std::lock_guard lock(mutex_);
    ++device_calls_;
    const auto* spec = spec_of(device.handle);
    if (!spec) return std::string("o dispositivo não existe mais");
    if (!spec->format) return std::string("formato ilegível");
    return *spec->format;
}

zel::Result<std::unique_ptr<Stream>, std::string> FakeHost::build_input_stream(const Device& device,
                                                                                        const StreamFormat&,
                                                                                        DataCallback data,
                                                                                        ErrorCallback error) {
    std::lock_guard lock(mutex_);
    ++device_calls_;
    // Counted before the checks below, so refused builds show up in builds too.
    ++builds_[device.handle];
    const auto* spec = spec_of(device.handle);
    if (!spec) return std::string("o dispositivo não existe mais");
    if (spec->build_fails) return std::string("o aparelho recusou o stream");
    auto stream = std::make_unique<FakeStream>(shared_from_this(), device.handle, spec->play_fails, std::move(data),
                                               std::move(error));
    // The raw pointer stays valid when ownership passes to the caller, since the object itself
    // does not move.
    streams_.push_back(stream.get());
    return std::unique_ptr<Stream>(std::move(stream));
}

// Leaves device_calls_ untouched, unlike the device queries above.
bool FakeHost::can_capture_output() {
    std::lock_guard lock(mutex_);
    return can_capture_output_;
}

int FakeHost::microphone_scans() const {
    std::lock_guard lock(mutex_);
    return microphone_scans_;
}

zel::Result<std::vector<std::string>, std::string> FakeHost::microphone_users() {
    std::lock_guard lock(mutex_);
    ++microphone_scans_;
    // The scan is already counted at this point, so failing scans count as well.
    if (microphone_scan_error_) return *microphone_scan_error_;
    return microphone_users_;
}

} // namespace zel::audio
