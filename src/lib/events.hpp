#pragma once
// The event sink: named events with one JSON payload each, from core to the interface. Sent
// to every window, or to one window by its label. Callable from any thread. Each application
// sends through its own sink (`AppHandle::set_event_sink`; the window shell installs itself).
//
// A sender that must not outrun the pages (an engine's output) sends with `emit_then`: `taken`
// runs once every page that listens has taken the event (and with it every event sent before
// it), or when the page is gone; at once when none listens.
#include <nlohmann/json_fwd.hpp>

#include <functional>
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
    // As `emit`; `taken` runs (on any thread) once the pages have taken it. This sink's own
    // form: taken as soon as it is sent.
    virtual void emit_then(std::string_view event, const Json& payload, std::function<void()> taken) {
        emit(event, payload);
        if (taken) taken();
    }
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
