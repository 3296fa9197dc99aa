#include "lib/app_handle.hpp"

#include <nlohmann/json.hpp>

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

AppHandle::AppHandle() : inner_(std::make_shared<Inner>()) {}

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

void AppHandle::emit_json(std::string_view event, const Json& payload) const { lib::emit(event, payload); }

void AppHandle::emit_json_to(std::string_view label, std::string_view event, const Json& payload) const {
    lib::emit_to(label, event, payload);
}

namespace {
std::mutex handle_mutex;
std::optional<AppHandle>& handle_cell() {
    static std::optional<AppHandle> cell;
    return cell;
}
} // namespace

bool set_app_handle(const AppHandle& handle) {
    std::lock_guard lock(handle_mutex);
    if (handle_cell()) return false;
    handle_cell() = handle;
    return true;
}

std::optional<AppHandle> app_handle() {
    std::lock_guard lock(handle_mutex);
    return handle_cell();
}

} // namespace zel::lib
