/*
 * Keeps the application's state for native notifications and carries the user's answers from the
 * desktop service to the interface. Start-up connects to the bus, records once whether that
 * worked, and gives the connection a callback for responses. The callback queues a response and
 * then emits an event with a null payload, so the interface has to come back and take the answers
 * itself. The queue and the module state sit in the application's state store, and each guards its
 * fields with its own mutex.
 */
#include "notifications/notifications.hpp"

#include "lib/events.hpp"
#include "lib/log.hpp"
#include "notifications/events.hpp"
#include "notifications/freedesktop.hpp"

#include <nlohmann/json.hpp>

namespace zel::notifications {

namespace {


bool has_prefix(const std::string& text, const std::string& prefix) { return text.starts_with(prefix); }

} // namespace

void ResponseQueue::push(NotificationResponse response) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(response));
}

std::vector<NotificationResponse> ResponseQueue::take(const std::optional<std::string>& only,
                                                      const std::optional<std::string>& except) {
    std::lock_guard lock(mutex_);
    std::vector<NotificationResponse> taken, kept;
    for (auto& r : pending_) {
        // `except` wins when both match: with only "a:" and except "a:1", the id "a:2" is taken,
        // while "a:1", "a:10" and "b:2" stay. With neither given, everything is taken.
        bool keep = (only && !has_prefix(r.id, *only)) || (except && has_prefix(r.id, *except));
        (keep ? kept : taken).push_back(std::move(r));
    }
    pending_ = std::move(kept);
    return taken;
}

bool ModuleState::native() const {
    std::lock_guard lock(mutex_);
    // Until the first decision is made the answer is false.
    return native_.value_or(false);
}

void ModuleState::decide(std::unique_ptr<Service> service) {
    std::lock_guard lock(mutex_);
    // A later service is dropped here. As `service_` is never replaced once decided, a pointer
    // handed out by `service()` lasts as long as this state.
    if (native_) return;
    native_ = service != nullptr;
    service_ = std::move(service);
}

void ModuleState::register_categories(const std::vector<Category>& categories) {
    std::lock_guard lock(mutex_);
    for (const auto& c : categories) categories_.insert_or_assign(c.id, c);
}

std::vector<Action> ModuleState::actions_of(const std::string& category) const {
    std::lock_guard lock(mutex_);
    auto it = categories_.find(category);
    return it == categories_.end() ? std::vector<Action>{} : it->second.actions;
}

// Null until a service has been decided on, and for the whole run when there is none.
Service* ModuleState::service() const {
    std::lock_guard lock(mutex_);
    return service_.get();
}

ModuleState& module_state(const lib::AppHandle& app) {
    if (auto found = app.try_state<ModuleState>()) return *found;
    return *app.states().emplace<ModuleState>();
}

ResponseQueue& response_queue(const lib::AppHandle& app) {
    if (auto found = app.try_state<ResponseQueue>()) return *found;
    return *app.states().emplace<ResponseQueue>();
}

void deliver_response(const lib::AppHandle& app, ResponseQueue& response_queue, NotificationResponse response) {
    log::info(log_target, "resposta de notificação", {{"acao", response.action}});
    // Queued before the event goes out, so a window that reacts at once already finds the
    // response.
    response_queue.push(std::move(response));
    app.emit_json(notification_response.name, lib::Json(nullptr));
}

void start(const lib::AppHandle& app) { start_on(app, session_bus_address()); }

void start_on(const lib::AppHandle& app, const std::optional<std::string>& address,
              std::chrono::milliseconds timeout) {
    response_queue(app);
    // The callback holds the queue weakly, so a response that arrives after the queue is gone is
    // dropped.
    std::weak_ptr<ResponseQueue> responses = app.try_state<ResponseQueue>();
    auto& notifications = module_state(app);
    std::unique_ptr<Freedesktop> service;
    if (address)
        service = Freedesktop::connect(
            *address,
            [app, responses](NotificationResponse r) {
                if (auto f = responses.lock()) deliver_response(app, *f, std::move(r));
            },
            timeout);
    // Read before the move below, which leaves `service` null.
    bool on = service != nullptr;
    notifications.decide(std::move(service));
    if (on)
        log::info(log_target, "notificação nativa ligada");
    else
        log::info(log_target, "notificação nativa desligada: a sessão não tem serviço de notificações");
}

} // namespace zel::notifications
