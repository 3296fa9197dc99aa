#include "lib/app_handle.hpp"

#include "lib/clock.hpp"
#include "lib/runtime.hpp"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace zel::lib {

std::shared_ptr<void> StateRegistry::put(StateKey key, std::shared_ptr<void> object) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = objects_.try_emplace(key, std::move(object));
    return it->second;
}

std::shared_ptr<void> StateRegistry::find(StateKey key) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(key);
    return it == objects_.end() ? nullptr : it->second;
}

void StateRegistry::clear() {
    std::unordered_map<StateKey, std::shared_ptr<void>> objects;
    {
        std::lock_guard lock(mutex_);
        objects.swap(objects_);
    }
    // Destroyed here, outside the lock: a destructor may look another object up.
}

AppHandle::Inner::Inner(AppOptions options)
    : runtime(std::make_unique<Runtime>(
          RuntimeOptions{.clock = std::move(options.clock), .workers = options.workers, .blocking = options.blocking})) {}

AppHandle::Inner::~Inner() {
    if (Runtime::current() == runtime.get()) {
        // The last handle went with a task of this application, on one of its own threads:
        // nothing can be joined from there, so the runtime is left to the process's end.
        (void)runtime.release();
    }
}

AppHandle AppHandle::create(AppOptions options) {
    auto features = std::move(options.features);
    AppHandle app(std::move(options));
    for (const auto& install : features) install(app.states());
    return app;
}

AppHandle::AppHandle(AppOptions options) : inner_(std::make_shared<Inner>(std::move(options))) {}

Windows& AppHandle::windows() const {
    static NoWindows none;
    std::lock_guard lock(inner_->windows_mutex);
    // The shell sets its windows once, before any page loads, and never replaces them.
    return inner_->windows ? *inner_->windows : none;
}

void AppHandle::set_windows(std::shared_ptr<Windows> windows) const {
    std::lock_guard lock(inner_->windows_mutex);
    inner_->windows = std::move(windows);
}

void AppHandle::set_event_sink(std::shared_ptr<EventSink> sink) const {
    std::lock_guard lock(inner_->sink_mutex);
    inner_->sink = std::move(sink);
}

void AppHandle::emit_json(std::string_view event, const Json& payload) const {
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard lock(inner_->sink_mutex);
        sink = inner_->sink;
    }
    if (sink) sink->emit(event, payload);
}

void AppHandle::emit_json_then(std::string_view event, const Json& payload, std::function<void()> taken) const {
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard lock(inner_->sink_mutex);
        sink = inner_->sink;
    }
    if (sink) {
        sink->emit_then(event, payload, std::move(taken));
    } else if (taken) {
        taken();
    }
}

void AppHandle::emit_json_to(std::string_view label, std::string_view event, const Json& payload) const {
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard lock(inner_->sink_mutex);
        sink = inner_->sink;
    }
    if (sink) sink->emit_to(label, event, payload);
}

Clock& AppHandle::clock() const { return inner_->runtime->clock(); }

std::shared_ptr<Clock> AppHandle::clock_ptr() const { return inner_->runtime->clock_ptr(); }

Runtime& AppHandle::runtime() const { return *inner_->runtime; }

void AppHandle::spawn(boost::asio::awaitable<void> task) const { inner_->runtime->spawn(std::move(task)); }

bool AppHandle::stopping() const { return inner_->runtime->stopping(); }

bool AppHandle::settle(std::chrono::milliseconds limit) const { return inner_->runtime->settle(limit); }

void AppHandle::shutdown() const {
    auto& runtime = *inner_->runtime;
    runtime.shutdown();
    inner_->states.clear();
    // The shell, which may hold this application, is let go too.
    set_event_sink(nullptr);
    set_windows(nullptr);
    runtime.release();
}

} // namespace zel::lib
