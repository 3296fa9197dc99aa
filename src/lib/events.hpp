#pragma once
// The one event emitter: named events with one JSON payload each, from core to the
// interface. Sent to every window, or to one window by its label. Callable from any thread.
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

// Sends through the sink the window shell installed; without one (tests, early start-up)
// the event goes nowhere.
void emit(std::string_view event, const Json& payload);
void emit_to(std::string_view label, std::string_view event, const Json& payload);
void set_event_sink(std::shared_ptr<EventSink> sink);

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
