/*
 * Passes each window event to the handler registered for its label, and holds the behaviour of the
 * main and viewer windows. Events enter through `deliver_window_event`; the handlers then act on
 * the current backend and on hooks that other modules fill in. The handler map and the hooks each
 * have their own mutex, and handlers and hooks are copied out before being called, so they run
 * unlocked and may call back into these functions.
 */
#include "shell/window_events.hpp"

#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "shell/backend.hpp"
#include "shell/events.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

namespace zel::shell {

namespace {

std::mutex handlers_mutex;
// The caller must hold `handlers_mutex`. `std::less<>` lets `find` take a `string_view` without
// building a string.
std::map<std::string, WindowHandler, std::less<>>& handlers() {
    static std::map<std::string, WindowHandler, std::less<>> map;
    return map;
}

std::mutex hooks_mutex;
AppHooks& hooks_slot() {
    static AppHooks hooks;
    return hooks;
}

// Returns a copy, so a hook runs without the lock and may itself call `update_hooks`.
AppHooks hooks() {
    std::lock_guard lock(hooks_mutex);
    return hooks_slot();
}

bool any_viewer_window() {
    auto* backend = current_backend();
    if (!backend) return false;
    for (const auto& label : backend->labels())
        if (label.starts_with("visualizador-")) return true;
    return false;
}

} // namespace

void attach_window_handler(std::string_view label, WindowHandler handler) {
    std::lock_guard lock(handlers_mutex);
    handlers().insert_or_assign(std::string(label), std::move(handler));
}

void detach_window_handler(std::string_view label) {
    std::lock_guard lock(handlers_mutex);
    if (auto it = handlers().find(label); it != handlers().end()) handlers().erase(it);
}

void deliver_window_event(const lib::AppHandle& app, std::string_view label, WindowEvent& event) {
    // Emitted before the lookup, so the page hears of a move even when the window has no handler.
    if (event.kind == WindowEventKind::Moved)
        lib::emit_to(app, label, window_moved, WindowPosition{event.position.x, event.position.y});
    // Copied so that a handler can replace or detach itself while running: the mutex is free, and
    // this copy outlives the map's entry.
    WindowHandler handler;
    {
        std::lock_guard lock(handlers_mutex);
        auto it = handlers().find(label);
        if (it == handlers().end()) return;
        handler = it->second;
    }
    handler(event);
    // A window's Destroyed event is the last its handler sees.
    if (event.kind == WindowEventKind::Destroyed) detach_window_handler(label);
}

// `change` runs with `hooks_mutex` held, so it must only edit the slots. Calling `overlay_sync` or
// a plug-in stop from it would lock the same mutex twice.
void update_hooks(const std::function<void(AppHooks&)>& change) {
    std::lock_guard lock(hooks_mutex);
    change(hooks_slot());
}

void overlay_sync() {
    if (auto sync = hooks().overlay_sync) sync();
}

namespace {
boost::asio::awaitable<void> sync_after_a_moment(lib::AppHandle app) {
    co_await lib::sleep_for(std::chrono::milliseconds(250));
    // Asked again after the wait, as the application may have begun to stop meanwhile.
    if (!app.stopping()) overlay_sync();
}
} // namespace

void overlay_sync_later(const lib::AppHandle& app) { app.spawn(sync_after_a_moment(app)); }

void stop_all_plugin_engines() {
    if (auto stop = hooks().stop_plugin_engines) stop();
}

void stop_all_plugin_ai() {
    if (auto stop = hooks().stop_plugin_ai) stop();
}

bool is_viewer_label(std::string_view label) {
    // The prefix is itself 13 characters long, so it passes even with no number after it.
    return label.size() >= 13 && label.starts_with("visualizador-");
}

void show_main_window() {
    if (auto* backend = current_backend()) {
        backend->unminimize("main");
        backend->show("main");
        backend->focus("main");
    }
    overlay_sync();
}

void on_main_window_event(const lib::AppHandle& app, WindowEvent& event) {
    auto h = hooks();
    switch (event.kind) {
    case WindowEventKind::Resized:
        if (h.viewer_reposition) h.viewer_reposition();
        overlay_sync();
        break;
    case WindowEventKind::Moved:
        if (h.viewer_reposition) h.viewer_reposition();
        break;
    case WindowEventKind::CloseRequested:
        // Set whether or not a backend exists, so the main window is never closed by this event.
        event.prevent_close = true;
        if (h.viewer_close) h.viewer_close();
        if (auto* backend = current_backend()) backend->hide("main"); // a failure is ignored
        break;
    case WindowEventKind::Focused:
        // Focus that leaves while a viewer is open may be on its way to that viewer, so the sync
        // waits until it has settled. Otherwise it runs at once.
        if (event.focused || !any_viewer_window()) overlay_sync();
        else overlay_sync_later(app);
        break;
    case WindowEventKind::Destroyed:
    case WindowEventKind::ScaleFactorChanged:
    case WindowEventKind::ThemeChanged:
        break;
    }
}

WindowHandler viewer_window_handler(const lib::AppHandle& app, std::uint64_t number) {
    return [app, number](WindowEvent& event) {
        switch (event.kind) {
        case WindowEventKind::Destroyed:
            // The hook is looked up when the window goes, not when the handler is made, so one
            // filled in later still counts. The record is cleared before the main page is told.
            if (auto forget = hooks().viewer_forget) forget(number);
            lib::emit_to(app, "main", viewer_closed, number);
            overlay_sync_later(app);
            break;
        case WindowEventKind::Focused:
            if (event.focused) overlay_sync();
            else overlay_sync_later(app);
            break;
        default:
            break;
        }
    };
}

void on_page_load(std::string_view label, PageLoadStage stage) {
    // Only the start of a load counts: the old page is being left, and the work it had running is
    // stopped before the new one loads.
    if (label != "main" || stage != PageLoadStage::Started) return;
    stop_all_plugin_engines();
    stop_all_plugin_ai();
}

void on_second_instance(const std::vector<std::string>&, const std::string&) {
    log::info("zel::shell", "o app foi aberto de novo; trazendo a janela principal", {});
    show_main_window();
}

void on_exit() {
    stop_all_plugin_engines();
    stop_all_plugin_ai();
}

} // namespace zel::shell
