#pragma once
// The application handle: what commands, tasks and event handlers hold to reach the
// long-lived state objects, the event emitter and the windows. Copies are cheap clones of
// one shared application; every clone sees the same state and windows.
//
// `APP_HANDLE`: a process-wide cell, set once (by the setup step), for code that must send
// events or reach state without a handle at hand.
#include "lib/events.hpp"
#include "lib/state.hpp"
#include "lib/windows.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace zel::lib {

class AppHandle {
public:
    // A new application with an empty registry and no windows.
    AppHandle();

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

    // Events to every window, or to one by label, through the one event emitter. Features
    // send their declared events with `lib::emit` (lib/emit.hpp); these raw forms carry
    // what pages relay to each other and what `lib::emit` has written.
    void emit_json(std::string_view event, const Json& payload) const;
    void emit_json_to(std::string_view label, std::string_view event, const Json& payload) const;

    bool same_app(const AppHandle& other) const { return inner_ == other.inner_; }

private:
    struct Inner {
        StateRegistry states;
        mutable std::mutex windows_mutex;
        std::shared_ptr<Windows> windows;
    };
    std::shared_ptr<Inner> inner_;
};

// Sets `APP_HANDLE`; a second call keeps the first handle and answers false.
bool set_app_handle(const AppHandle& handle);
// The handle in `APP_HANDLE`, if set.
std::optional<AppHandle> app_handle();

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
