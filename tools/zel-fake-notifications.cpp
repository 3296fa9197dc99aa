// A stand-in for the desktop's notification service on a private session bus of its own, for
// end-to-end runs of the program:
//   zel-fake-notifications
// Prints "DBUS_SESSION_BUS_ADDRESS=<address>" once the service owns its name (give that address
// to the program), then one JSON line per notification posted: {"id", "summary", "body",
// "actions", "appName"}. Reads commands on its standard input, one per line:
//   invoke <id> <action>    the user clicked an action ("default": the notification itself)
//   close <id> <reason>     the notification went away (1 expired, 2 dismissed)
// Ends, stopping its bus, when its input ends or on SIGINT/SIGTERM.
#include "support/fake_notifications.hpp"
#include "support/private_bus.hpp"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

volatile sig_atomic_t stopping = 0;
void on_signal(int) { stopping = 1; }

} // namespace

int main() {
    ::signal(SIGINT, on_signal);
    ::signal(SIGTERM, on_signal);
    zel::test::PrivateBus bus;
    if (bus.address().empty()) {
        std::fprintf(stderr, "o dbus-daemon não subiu\n");
        return 1;
    }
    zel::test::FakeNotifications service(bus.address());
    if (!service.ready()) {
        std::fprintf(stderr, "o serviço de notificações não assumiu o nome\n");
        return 1;
    }
    std::printf("DBUS_SESSION_BUS_ADDRESS=%s\n", bus.address().c_str());
    std::fflush(stdout);

    std::size_t reported = 0;
    std::string pending;
    while (!stopping) {
        auto notified = service.notified();
        for (; reported < notified.size(); ++reported) {
            const auto& n = notified[reported];
            nlohmann::json line = {{"id", n.id},           {"summary", n.summary}, {"body", n.body},
                                   {"actions", n.actions}, {"appName", n.app_name}};
            std::printf("%s\n", line.dump().c_str());
        }
        std::fflush(stdout);
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[512];
        auto n = ::read(0, buf, sizeof buf);
        if (n <= 0) break;
        pending.append(buf, std::size_t(n));
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            std::istringstream command(pending.substr(0, nl));
            pending.erase(0, nl + 1);
            std::string verb, what;
            std::uint32_t id = 0;
            command >> verb >> id >> what;
            if (verb == "invoke") service.invoke_action(id, what);
            else if (verb == "close") service.close(id, static_cast<std::uint32_t>(std::stoul(what.empty() ? "2" : what)));
        }
    }
    return 0;
}
