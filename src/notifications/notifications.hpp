#pragma once
// Native notifications: the interface's notices (meeting prompts, the question whether a
// meeting is still going on, board notices) shown by the desktop's notification service, with
// action buttons the user can press without opening the application. Responses wait in a
// queue until the interface takes them; "notification:response" says that some are waiting.
//
// Native notifications are on when the session bus has a notification service (running or
// activatable). Otherwise every notification command does nothing, `notifications_native`
// answers false and the interface falls back to its own prompts.
#include "lib/app_handle.hpp"
#include "notifications/types.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zel::notifications {

// The longest wait for the session bus at start-up: a bus that does not answer by then
// leaves native notifications off for the run.
inline constexpr std::chrono::milliseconds connect_timeout{5000};

// The target of the module's log lines.
inline constexpr std::string_view log_target = "zel::notificacoes";

// The responses not taken yet, oldest first. No size limit: they leave only when taken.
class ResponseQueue {
public:
    void push(NotificationResponse response);
    // Takes the responses whose id begins with `only` (when given) and does not begin with
    // `except` (when given), in order; the others stay queued in their order.
    std::vector<NotificationResponse> take(const std::optional<std::string>& only,
                                           const std::optional<std::string>& except);

private:
    std::mutex mutex_;
    std::vector<NotificationResponse> pending_;
};

// The desktop's notification service as this module uses it.
class Service {
public:
    virtual ~Service() = default;
    // Shows (or replaces) a notification with the action buttons of its category (none
    // without one). Returns at once; delivery happens later.
    virtual void show(const Notification& notification, std::vector<Action> actions) = 0;
    virtual void remove(std::vector<std::string> ids) = 0;
};

// The module's state for the run: whether native notifications are on (decided once at
// start-up), the categories registered so far, and the service.
class ModuleState {
public:
    bool native() const;
    // The first decision is kept.
    void decide(std::unique_ptr<Service> service);

    // Stores the categories (a stored id is replaced).
    void register_categories(const std::vector<Category>& categories);
    // The actions of a category; none for an unknown one.
    std::vector<Action> actions_of(const std::string& category) const;

    Service* service() const;

private:
    mutable std::mutex mutex_;
    std::optional<bool> native_;
    std::unique_ptr<Service> service_;
    std::map<std::string, Category> categories_;
};

ModuleState& module_state(const lib::AppHandle& app);
ResponseQueue& response_queue(const lib::AppHandle& app);

// Start-up: registers the queue and turns native notifications on when the session bus
// (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus; never an auto-launched one) has a
// notification service.
void start(const lib::AppHandle& app);
// The same against the bus at `address` (none: there is no bus), waiting at most `timeout`.
void start_on(const lib::AppHandle& app, const std::optional<std::string>& address,
              std::chrono::milliseconds timeout = connect_timeout);

// A response from the service: queued, then announced to every window.
void deliver_response(const lib::AppHandle& app, ResponseQueue& response_queue, NotificationResponse response);

} // namespace zel::notifications
