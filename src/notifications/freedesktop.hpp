#pragma once
// Native notifications through the desktop's notification service: org.freedesktop.Notifications
// on the session bus, spoken over GDBus on a thread of our own (its own GLib main context),
// so it works the same under either window shell.
//
// A notification's category becomes its action buttons; a "default" action makes a click on
// the notification itself answer "open"; a close by the user answers "dismiss" for a
// notification with a category. Signals are taken only from the service's current owner, and
// only for notifications this program showed.
#include "notifications/notifications.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zel::notifications {

class Freedesktop final : public Service {
public:
    using OnResponse = std::function<void(NotificationResponse)>;

    // Connects to the bus at `address` on the service's own thread and waits at most `timeout`
    // for it; none when the bus cannot be reached in that time or has no notification service
    // (neither running nor activatable).
    static std::unique_ptr<Freedesktop> connect(const std::string& address, OnResponse on_response,
                                                std::chrono::milliseconds timeout = connect_timeout);
    ~Freedesktop() override;

    void show(const Notification& notification, std::vector<Action> actions) override;
    void remove(std::vector<std::string> ids) override;

    // Waits until every request sent so far has been handled (tests).
    void wait_until_idle();

    struct Impl;

private:
    explicit Freedesktop(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the socket $XDG_RUNTIME_DIR/bus
// when it exists. None otherwise: a bus is never launched for us.
std::optional<std::string> session_bus_address();

// The text of a body for a service that reads markup in bodies: "&", "<" and ">" escaped.
std::string markup_text(std::string_view text);

} // namespace zel::notifications
