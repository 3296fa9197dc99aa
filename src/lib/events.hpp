#pragma once
// The event sink: named events with one JSON payload each, from core to the interface. Sent
// to every window, or to one window by its label. Callable from any thread. Each application
// sends through its own sink (`AppHandle::set_event_sink`; the window shell installs itself).
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zel::lib {

using Json = nlohmann::ordered_json;

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view event, const Json& payload) = 0;
    virtual void emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;
};

// A sink for tests: keeps every event it was given, in order.
class RecordingSink final : public EventSink {
public:
    struct Sent {
        std::string label; // empty: every window
        std::string event;
        std::string payload; // compact JSON text
    };
    void emit(std::string_view event, const Json& payload) override;
    void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
    std::vector<Sent> sent() const;
    std::size_t count(std::string_view event) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
};

} // namespace zel::lib
