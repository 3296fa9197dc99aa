// Native notifications against a private session bus and a stand-in notification service:
// when they are on, what a Notify carries, replacing and removing, the responses of clicks,
// actions and dismissals, who may send them, and the queue's filters; a bus or a service that
// does not answer.
#include "support/fake_notifications.hpp"
#include "support/hung_bus.hpp"
#include "support/private_bus.hpp"
#include "support/skip_outside_ci.hpp"
#include "support/hang_limit.hpp"

#include "dispatch/support.hpp"
#include "notifications/freedesktop.hpp"
#include "notifications/notifications.hpp"
#include "support/app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

namespace zel::test {
namespace {

using namespace std::chrono_literals;

// Runs `work` on a thread of its own; whether it ended within `limit` (a guard against a hang).
// Work that never ends is left behind (it owns what it uses) and the test fails.
bool ends_within(std::chrono::seconds limit, std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::thread([done, work = std::move(work)] {
        work();
        done->set_value();
    }).detach();
    return ended.wait_for(hang_limit(limit)) == std::future_status::ready;
}

class Notifications : public AppFixture {
protected:
    void TearDown() override { end(); }

    lib::Reply invoke(std::string name, std::string args = "{}") {
        auto out = call(app, std::move(name), std::move(args));
        EXPECT_TRUE(out.handled);
        return out.reply;
    }
    std::string answer(std::string name, std::string args = "{}") {
        return json::write(invoke(std::move(name), std::move(args)).value);
    }
    // Every request sent so far has reached the service.
    void delivered() {
        if (auto* d = dynamic_cast<notifications::Freedesktop*>(notifications::module_state(app).service()))
            d->wait_until_idle();
    }
    // The service's signals sent so far have all been handled: a click on a notification of its
    // own, sent after them, has come back as a response (which this takes off the queue).
    void signals_handled(FakeNotifications& service) {
        invoke("notifications_show", R"({"aviso": {"id": "marca:1", "titulo": "t"}})");
        delivered();
        const auto responses = events->count("notification:response");
        service.invoke_action(service.notified().back().id, "default");
        ASSERT_TRUE(service.wait_for([&] { return events->count("notification:response") > responses; }));
        EXPECT_EQ(answer("notification_responses", R"({"so": "marca:"})"), R"([{"id":"marca:1","acao":"open"}])");
    }
};

constexpr const char* categories = R"({"categorias": [
    {"id": "zel.meeting.join", "acoes": [{"id": "act", "rotulo": "Join", "primeiroPlano": true},
                                         {"id": "dismiss", "rotulo": "Dismiss"}]},
    {"id": "zel.recording.question", "acoes": [{"id": "keep", "rotulo": "Keep going"},
                                               {"id": "stop", "rotulo": "Stop", "destrutiva": true}]}]})";

TEST_F(Notifications, WithoutANotificationServiceEverythingIsQuiet) {
    // No bus at all; then a bus where no service runs nor can be started.
    notifications::start_on(app, std::nullopt);
    EXPECT_EQ(answer("notifications_native"), "false");
    EXPECT_TRUE(invoke("notifications_show", R"({"aviso": {"id": "a", "titulo": "t"}})").ok);
    EXPECT_TRUE(invoke("notifications_categories", categories).ok);
    EXPECT_TRUE(invoke("notifications_remove", R"({"ids": ["a"]})").ok);
    EXPECT_EQ(answer("notification_responses"), "[]");

    PrivateBus bus;
    if (bus.address().empty()) ZEL_SKIP_OUTSIDE_CI() << "no dbus-daemon";
    TestApp second;
    const auto& other = second.app;
    notifications::start_on(other, bus.address());
    EXPECT_FALSE(notifications::module_state(other).native());
    EXPECT_FALSE(notifications::Freedesktop::connect("unix:path=/nonexistent/zel-bus", nullptr));
}

TEST_F(Notifications, ShowReplaceAndRemoveThroughTheService) {
    PrivateBus bus;
    if (bus.address().empty()) ZEL_SKIP_OUTSIDE_CI() << "no dbus-daemon";
    FakeNotifications service(bus.address());
    ASSERT_TRUE(service.ready());
    notifications::start_on(app, bus.address());
    EXPECT_EQ(answer("notifications_native"), "true");

    // Two calls: both categories are kept, the second replacing one's actions.
    invoke("notifications_categories", categories);
    invoke("notifications_categories",
           R"({"categorias": [{"id": "zel.meeting.join", "acoes": [{"id": "act", "rotulo": "Entrar"}]}]})");

    invoke("notifications_show", R"({"aviso": {"id": "join:r1", "titulo": "Ana started a meeting",
        "subtitulo": "", "corpo": "Weekly <sync> & plans", "grupo": "live:r1", "categoria": "zel.meeting.join"}})");
    invoke("notifications_show", R"({"aviso": {"id": "question:7", "titulo": "Is the meeting still going?",
        "corpo": "Nobody has spoken for 15 minutes.", "categoria": "zel.recording.question", "som": true}})");
    invoke("notifications_show", R"({"aviso": {"id": "board:n1", "titulo": "Ana mentioned you",
        "subtitulo": "Roadmap", "corpo": "", "categoria": ""}})");
    delivered();
    auto sent = service.notified();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].app_name, "ZEL");
    EXPECT_EQ(sent[0].summary, "Ana started a meeting");
    EXPECT_EQ(sent[0].body, "Weekly <sync> & plans"); // no markup: the text as it is
    EXPECT_EQ(sent[0].actions, (std::vector<std::string>{"default", "", "act", "Entrar"}));
    EXPECT_TRUE(sent[0].hints.empty());
    EXPECT_EQ(sent[0].expire_timeout, -1);
    EXPECT_EQ(sent[1].actions, (std::vector<std::string>{"default", "", "keep", "Keep going", "stop", "Stop"}));
    EXPECT_EQ(sent[1].hints.at("sound-name"), "'message-new-instant'");
    // Empty parts are left out; without a category only the click.
    EXPECT_EQ(sent[2].body, "Roadmap");
    EXPECT_EQ(sent[2].actions, (std::vector<std::string>{"default", ""}));

    // The same id again replaces the notification.
    invoke("notifications_show", R"({"aviso": {"id": "join:r1", "titulo": "Ana started a meeting", "corpo": "later"}})");
    delivered();
    ASSERT_EQ(service.notified().size(), 4u);
    EXPECT_EQ(service.notified()[3].replaces_id, sent[0].id);

    // Removing closes ours (unknown ids are skipped) and answers nothing back.
    invoke("notifications_remove", R"({"ids": ["join:r1", "question:7", "nunca-mostrada"]})");
    delivered();
    EXPECT_EQ(service.closed(), (std::vector<std::uint32_t>{sent[0].id, sent[1].id}));
    signals_handled(service);
    EXPECT_EQ(answer("notification_responses"), "[]");
    EXPECT_EQ(events->count("notification:response"), 1u); // the click of the check alone
}

TEST_F(Notifications, ClicksActionsAndDismissalsBecomeResponses) {
    PrivateBus bus;
    if (bus.address().empty()) ZEL_SKIP_OUTSIDE_CI() << "no dbus-daemon";
    FakeNotifications service(bus.address());
    notifications::start_on(app, bus.address());
    invoke("notifications_categories", categories);
    for (const char* id : {"join:r1", "question:7", "join:r2", "join:r3", "join:r4"})
        invoke("notifications_show", std::string(R"({"aviso": {"id": ")") + id +
                                         R"(", "titulo": "t", "categoria": "zel.meeting.join"}})");
    invoke("notifications_show", R"({"aviso": {"id": "board:n1", "titulo": "t"}})");
    invoke("notifications_show", R"({"aviso": {"id": "board:n2", "titulo": "t"}})");
    delivered();
    auto sent = service.notified();
    ASSERT_EQ(sent.size(), 7u);

    service.invoke_action(sent[0].id, "default"); // the notification itself
    service.close(sent[0].id, 2);                  // the close after an action says nothing more
    service.invoke_action(sent[1].id, "keep");
    service.close(sent[2].id, 2);                  // dismissed, with a category
    service.close(sent[3].id, 1);                  // expired
    service.close(sent[5].id, 2);                  // dismissed, without a category
    service.invoke_action(sent[6].id, "default");
    service.spoof_action(sent[4].id, "act");        // not the service
    service.spoof_action(sent[4].id, "act", sent[4].sender); // not the service, sent straight to us
    service.invoke_action(999, "default");          // not ours
    signals_handled(service);
    EXPECT_EQ(events->count("notification:response"), 5u); // four, and the click of the check
    EXPECT_EQ(events->sent().back().payload, "null");

    // Filters: only "board:" ones, then every other but "board:" ones (none left), then the rest.
    EXPECT_EQ(answer("notification_responses", R"({"so": "board:"})"), R"([{"id":"board:n2","acao":"open"}])");
    EXPECT_EQ(answer("notification_responses", R"({"exceto": "join:"})"), R"([{"id":"question:7","acao":"keep"}])");
    EXPECT_EQ(answer("notification_responses", R"({"so": "join:", "exceto": "join:r1"})"),
              R"([{"id":"join:r2","acao":"dismiss"}])");
    EXPECT_EQ(answer("notification_responses"), R"([{"id":"join:r1","acao":"open"}])");
    EXPECT_EQ(answer("notification_responses"), "[]");
}

TEST_F(Notifications, BodiesAreEscapedForAServiceThatReadsMarkup) {
    PrivateBus bus;
    if (bus.address().empty()) ZEL_SKIP_OUTSIDE_CI() << "no dbus-daemon";
    FakeNotifications service(bus.address(), {"actions", "body", "body-markup"});
    notifications::start_on(app, bus.address());
    invoke("notifications_show", R"({"aviso": {"id": "a", "titulo": "<b>title</b>", "corpo": "<a href='x'>R&D</a>"}})");
    delivered();
    ASSERT_EQ(service.notified().size(), 1u);
    EXPECT_EQ(service.notified()[0].summary, "<b>title</b>");
    EXPECT_EQ(service.notified()[0].body, "&lt;a href='x'&gt;R&amp;D&lt;/a&gt;");
}

TEST_F(Notifications, ABusThatDoesNotAnswerLeavesThemOffWithoutHoldingStartUp) {
    // A socket nobody answers on (a bus daemon stopped with SIGSTOP), and a bus that lets the
    // client in and then never greets it.
    for (auto mode : {HungBus::Mode::silent, HungBus::Mode::after_authentication}) {
        HungBus bus(mode);
        ASSERT_FALSE(bus.address().empty());
        auto native = std::make_shared<std::atomic<bool>>(true);
        // The start-up step waits at most its limit and lets go of the connection it gave up on.
        EXPECT_TRUE(ends_within(20s, [address = bus.address(), native] {
            lib::AppHandle other = lib::AppHandle::create();
            notifications::start_on(other, address, 300ms);
            *native = notifications::module_state(other).native();
        })) << "start-up waited on the bus";
        EXPECT_FALSE(*native);
    }
}

TEST_F(Notifications, AServiceThatNeverAnswersDoesNotHoldTheEnd) {
    PrivateBus bus;
    if (bus.address().empty()) ZEL_SKIP_OUTSIDE_CI() << "no dbus-daemon";
    FakeNotifications service(bus.address());
    auto client = notifications::Freedesktop::connect(bus.address(), nullptr);
    ASSERT_TRUE(client);
    service.stop_answering();
    for (int i = 0; i < 20; ++i)
        client->show(notifications::Notification{.id = "n" + std::to_string(i), .title = "t"}, {});
    ASSERT_TRUE(service.wait_for([&] { return service.notified().size() == 1; }));

    // The call in flight is cut short and the queued ones are dropped: the end does not wait
    // for twenty calls' time limits, one after the other.
    auto shared = std::shared_ptr<notifications::Freedesktop>(std::move(client));
    EXPECT_TRUE(ends_within(4s, [last = std::move(shared)]() mutable { last.reset(); }));
    EXPECT_EQ(service.notified().size(), 1u);
}

TEST_F(Notifications, ForgedSignalsCostNoQuestionToTheBus) {
    PrivateBus bus;
    if (bus.address().empty()) ZEL_SKIP_OUTSIDE_CI() << "no dbus-daemon";
    FakeNotifications service(bus.address());
    BusCalls owner_questions(bus.address(), "GetNameOwner");
    ASSERT_TRUE(owner_questions.watching());
    notifications::start_on(app, bus.address());
    invoke("notifications_categories", categories);
    invoke("notifications_show", R"({"aviso": {"id": "join:r1", "titulo": "t", "categoria": "zel.meeting.join"}})");
    delivered();
    ASSERT_EQ(service.notified().size(), 1u);
    auto shown = service.notified()[0];
    ASSERT_TRUE(owner_questions.mark("zel.before"));
    auto before = owner_questions.count("org.freedesktop.Notifications");

    // A flood of forged signals, to everyone and straight to us, then the user's dismissal.
    for (int i = 0; i < 100; ++i) {
        service.spoof_action(shown.id, "act");
        service.spoof_action(shown.id, "act", shown.sender);
    }
    service.close(shown.id, 2);
    ASSERT_TRUE(service.wait_for([&] { return events->count("notification:response") == 1; }));
    EXPECT_EQ(answer("notification_responses"), R"([{"id":"join:r1","acao":"dismiss"}])");
    ASSERT_TRUE(owner_questions.mark("zel.after"));
    EXPECT_EQ(owner_questions.count("org.freedesktop.Notifications"), before);
}

TEST_F(Notifications, AServiceThatStartsOverIsFollowed) {
    PrivateBus bus;
    if (bus.address().empty()) ZEL_SKIP_OUTSIDE_CI() << "no dbus-daemon";
    auto first = std::make_unique<FakeNotifications>(bus.address());
    notifications::start_on(app, bus.address());
    invoke("notifications_show", R"({"aviso": {"id": "a", "titulo": "t"}})");
    delivered();
    ASSERT_EQ(first->notified().size(), 1u);

    // The notification daemon restarts under another unique name; the old one's signals
    // would no longer be the service's.
    first.reset();
    FakeNotifications second(bus.address());
    ASSERT_TRUE(second.ready());
    invoke("notifications_show", R"({"aviso": {"id": "b", "titulo": "t"}})");
    delivered();
    ASSERT_EQ(second.notified().size(), 1u);
    second.invoke_action(second.notified()[0].id, "default");
    ASSERT_TRUE(second.wait_for([&] { return events->count("notification:response") == 1; }));
    EXPECT_EQ(answer("notification_responses"), R"([{"id":"b","acao":"open"}])");
}

TEST(SessionBus, TheAddressComesFromTheEnvironmentAndIsNeverLaunched) {
    auto keep = [](const char* name) { const char* v = std::getenv(name); return v ? std::optional<std::string>(v) : std::nullopt; };
    auto bus = keep("DBUS_SESSION_BUS_ADDRESS");
    auto runtime = keep("XDG_RUNTIME_DIR");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/x", 1);
    EXPECT_EQ(notifications::session_bus_address(), "unix:path=/tmp/x");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent-zel", 1);
    EXPECT_EQ(notifications::session_bus_address(), std::nullopt);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(notifications::session_bus_address(), std::nullopt);
    if (bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->c_str(), 1);
    if (runtime) ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
}

} // namespace
} // namespace zel::test
