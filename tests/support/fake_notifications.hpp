#pragma once
// A stand-in for the desktop's notification service on a private bus: it owns
// org.freedesktop.Notifications, records every Notify and CloseNotification, and emits
// ActionInvoked and NotificationClosed when the test says so. It can also fall silent:
// every later Notify is recorded and never answered.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zel::test {

class FakeNotifications {
public:
    struct Notified {
        std::uint32_t id = 0;
        std::string app_name;
        std::uint32_t replaces_id = 0;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;
        std::map<std::string, std::string> hints; // each value as GVariant text
        std::int32_t expire_timeout = 0;
        std::string sender; // the caller's unique name on the bus
    };

    FakeNotifications(const std::string& address, std::vector<std::string> capabilities = {"actions", "body"});
    ~FakeNotifications();
    FakeNotifications(const FakeNotifications&) = delete;
    FakeNotifications& operator=(const FakeNotifications&) = delete;

    // The service owns its name on the bus.
    bool ready() const;

    // From now on a Notify is recorded but never answered (until the service goes).
    void stop_answering();

    std::vector<Notified> notified() const;
    std::vector<std::uint32_t> closed() const; // CloseNotification calls, in order

    // The user clicked an action (key "default": the notification itself).
    void invoke_action(std::uint32_t id, const std::string& key);
    // The notification went away: 1 expired, 2 dismissed by the user, 3 closed by a call.
    void close(std::uint32_t id, std::uint32_t reason);
    // Another client of the bus pretends to be the service: a signal to everyone, or one sent
    // straight to the client whose unique name is `to`.
    void spoof_action(std::uint32_t id, const std::string& key, const std::string& to = {});

    // Waits (bounded) until `condition` holds.
    bool wait_for(const std::function<bool()>& condition) const;

    struct Inner;

private:
    std::unique_ptr<Inner> inner_;
};

// Watches a bus as `dbus-monitor` does: counts the method calls named `member` that any
// client sends, by their first argument.
class BusCalls {
public:
    BusCalls(const std::string& address, std::string member);
    ~BusCalls();
    BusCalls(const BusCalls&) = delete;
    BusCalls& operator=(const BusCalls&) = delete;

    bool watching() const;
    // The calls seen so far whose first argument is `arg0`.
    std::size_t count(const std::string& arg0) const;
    // Sends one such call with `arg0` and waits (bounded) until the watch has seen it: every
    // call the bus passed on before it has been counted by then.
    bool mark(const std::string& arg0);

    struct Inner;

private:
    std::unique_ptr<Inner> inner_;
};

} // namespace zel::test
