#pragma once
// A scripted device layer for tests: devices and defaults set by the test, streams whose
// blocks and errors the test delivers on its own thread, device failures and removals.
#include "domain/result.hpp"
#include "audio/device.hpp"

#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace zel::audio {

class FakeHost final : public Host, public std::enable_shared_from_this<FakeHost> {
public:
    struct DeviceSpec {
        std::string local_id;
        std::string name;
        std::optional<std::string> description;
        bool input = false;
        bool output = false;
        // Absent: reading the default format fails.
        std::optional<StreamFormat> format = StreamFormat{48'000, 1, SampleFormat::F32, "f32"};
        bool build_fails = false;
        bool play_fails = false;
    };

    static std::shared_ptr<FakeHost> make() { return std::shared_ptr<FakeHost>(new FakeHost()); }

    // ---- scripting ----
    void add(DeviceSpec spec);
    void remove(const std::string& local_id);
    void update(const std::string& local_id, const std::function<void(DeviceSpec&)>& change);
    void set_default_input(std::optional<std::string> local_id);
    void set_default_output(std::optional<std::string> local_id);
    void set_enumeration_fails(bool fails);
    void set_can_capture_output(bool can);
    // What `microphone_users` answers (kept as given); an error text makes it fail.
    void set_microphone_users(std::vector<std::string> keys);
    void set_microphone_scan_error(std::optional<std::string> error);

    // Delivers one block to the newest running stream of the device (false when none runs).
    bool deliver(const std::string& local_id, const void* data, std::size_t samples);
    template <class S>
    bool deliver(const std::string& local_id, std::span<const S> samples) {
        return deliver(local_id, samples.data(), samples.size());
    }
    bool deliver(const std::string& local_id, std::initializer_list<float> samples) {
        return deliver(local_id, std::data(samples), samples.size());
    }
    // Calls the error callback of the device's newest running stream.
    bool fail(const std::string& local_id, const std::string& error);

    std::size_t running_streams(const std::string& local_id) const;
    int builds(const std::string& local_id) const;
    int device_calls() const; // every operation that looked at devices
    int microphone_scans() const;

    // ---- Host ----
    std::string_view name() const override { return "fake"; }
    std::optional<Device> default_input() override;
    std::optional<Device> default_output() override;
    std::optional<Device> find(Direction direction, std::string_view local_id) override;
    zel::Result<DeviceList, std::string> devices() override;
    zel::Result<StreamFormat, std::string> default_format(const Device& device) override;
    zel::Result<std::unique_ptr<Stream>, std::string> build_input_stream(const Device& device,
                                                                                  const StreamFormat& format,
                                                                                  DataCallback data,
                                                                                  ErrorCallback error) override;
    bool can_capture_output() override;
    zel::Result<std::vector<std::string>, std::string> microphone_users() override;

private:
    FakeHost() = default;
    class FakeStream;
    friend class FakeStream;

    const DeviceSpec* spec_of(const std::string& local_id) const; // lock held
    Device device_of(const DeviceSpec& spec, Direction direction) const;
    FakeStream* newest(const std::string& local_id) const; // lock held

    mutable std::recursive_mutex mutex_;
    std::vector<DeviceSpec> devices_;
    std::optional<std::string> default_input_;
    std::optional<std::string> default_output_;
    bool enumeration_fails_ = false;
    bool can_capture_output_ = true;
    std::vector<std::string> microphone_users_;
    std::optional<std::string> microphone_scan_error_;
    int microphone_scans_ = 0;
    std::vector<FakeStream*> streams_;
    std::map<std::string, int> builds_;
    int device_calls_ = 0;
};

} // namespace zel::audio
