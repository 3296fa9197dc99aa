#pragma once
// The application handle: what commands, tasks and event handlers hold to reach the
// application: its long-lived state objects, its clock, its event sink, its windows and its
// runtime (tasks, threads, blocking work). Copies are cheap clones of one shared application;
// every clone sees the same state, services and windows. Nothing of an application is
// process-wide: a test builds one of its own and ends it.
#include "lib/events.hpp"
#include "lib/state.hpp"
#include "lib/windows.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace zel::lib {

class Clock;
class Runtime;

// One feature's options: installs its record among the application's state objects.
using FeatureOptions = std::function<void(StateRegistry&)>;

// A feature's options record (plugins::Options, …) for AppOptions::features. The feature reads
// it back with `app.try_state<T>()` (its defaults when there is none); a test that changes a
// field later reaches the same record with `app.state<T>()`.
template <class T>
FeatureOptions feature_options(T record) {
    return [shared = std::make_shared<T>(std::move(record))](StateRegistry& states) { states.manage(shared); };
}

struct AppOptions {
    std::shared_ptr<Clock> clock; // the machine's clock when empty
    unsigned workers = 0;         // asynchronous workers; 0: one
    unsigned blocking = 4;        // the most threads for blocking work, started as it comes
    // The features' own options (what tests and benchmarks set in place of the build's keys, the
    // system's dialogs or long time limits), in place before anything runs.
    std::vector<FeatureOptions> features;
};

class AppHandle {
public:
    // The one way to make an application (the composition root and tests): an empty registry,
    // no windows, no event sink and a running runtime with its threads. A handle has no
    // default constructor, so no value-initialised slot, member or container can start an
    // application by accident; everything else copies a handle it was given.
    [[nodiscard]] static AppHandle create(AppOptions options = {});

    StateRegistry& states() const { return inner_->states; }

    template <class T>
    std::shared_ptr<T> manage(std::shared_ptr<T> object) const {
        return inner_->states.manage(std::move(object));
    }
    template <class T>
    T& state() const {
        return inner_->states.get<T>();
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        return inner_->states.try_get<T>();
    }

    // The windows of the shell; a stand-in that knows no window until the shell sets its own.
    Windows& windows() const;
    void set_windows(std::shared_ptr<Windows> windows) const;

    // Events to every window, or to one by label, through the application's event sink.
    // Features send their declared events with `lib::emit` (lib/emit.hpp); these raw forms
    // carry what pages relay to each other and what `lib::emit` has written. Without a sink
    // (before the shell installs one) an event goes nowhere.
    void emit_json(std::string_view event, const Json& payload) const;
    void emit_json_to(std::string_view label, std::string_view event, const Json& payload) const;
    // As `emit_json`; `taken` runs once the pages have taken it (lib/events.hpp), at once
    // without a sink.
    void emit_json_then(std::string_view event, const Json& payload, std::function<void()> taken) const;
    void set_event_sink(std::shared_ptr<EventSink> sink) const;

    // The application's clock.
    Clock& clock() const;
    std::shared_ptr<Clock> clock_ptr() const;

    // The application's runtime (lib/runtime.hpp).
    Runtime& runtime() const;

    // Starts a task in the application's task group (the orderly end waits for it): an
    // awaitable, or a callable that makes one (kept alive while the task runs).
    void spawn(boost::asio::awaitable<void> task) const;
    template <class F>
        requires std::invocable<F&>
    void spawn(F make) const {
        spawn(call_task(std::move(make)));
    }
    // The root cancellation was requested: the application is ending.
    bool stopping() const;

    // Tests: runs until the application's queue, its blocking work and its due timers have
    // nothing ready (`Runtime::settle`).
    bool settle(std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

    // The orderly end: the root cancellation; the task group drains; every thread of the
    // application is joined; the state objects are let go (the store closes) and what the
    // stopped tasks still held is freed. Later calls do nothing.
    void shutdown() const;

    bool same_app(const AppHandle& other) const { return inner_ == other.inner_; }

private:
    explicit AppHandle(AppOptions options);

    template <class F>
    static boost::asio::awaitable<void> call_task(F make) {
        co_await make();
    }

    struct Inner {
        explicit Inner(AppOptions options);
        ~Inner();
        StateRegistry states;
        mutable std::mutex windows_mutex;
        std::shared_ptr<Windows> windows;
        mutable std::mutex sink_mutex;
        std::shared_ptr<EventSink> sink;
        std::unique_ptr<Runtime> runtime;
    };
    std::shared_ptr<Inner> inner_;
};

// A `Windows` that knows no window: every operation answers false or nothing.
class NoWindows : public Windows {
public:
    bool exists(std::string_view) override { return false; }
    std::vector<std::string> labels() override { return {}; }
    bool create(const WindowSpec&) override { return false; }
    bool close(std::string_view) override { return false; }
    bool show(std::string_view) override { return false; }
    bool hide(std::string_view) override { return false; }
    bool focus(std::string_view) override { return false; }
    bool unminimize(std::string_view) override { return false; }
    bool set_size(std::string_view, Extent) override { return false; }
    bool set_position(std::string_view, Point) override { return false; }
    bool set_always_on_top(std::string_view, bool) override { return false; }
    bool set_all_workspaces(std::string_view, bool) override { return false; }
    std::optional<bool> is_visible(std::string_view) override { return std::nullopt; }
    std::optional<bool> is_minimized(std::string_view) override { return std::nullopt; }
    std::optional<bool> is_focused(std::string_view) override { return std::nullopt; }
    std::optional<Point> outer_position(std::string_view) override { return std::nullopt; }
    std::optional<Extent> outer_size(std::string_view) override { return std::nullopt; }
    std::optional<double> scale_factor(std::string_view) override { return std::nullopt; }
    std::optional<Point> inner_position(std::string_view) override { return std::nullopt; }
    bool set_physical_position(std::string_view, std::int32_t, std::int32_t) override { return false; }
    bool set_physical_size(std::string_view, std::uint32_t, std::uint32_t) override { return false; }
    std::vector<Screen> screens() override { return {}; }
    std::optional<Point> cursor_position() override { return std::nullopt; }
};

} // namespace zel::lib
