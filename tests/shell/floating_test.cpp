// The floating windows in real GTK windows on a private X server: the mascot appears when a
// recording starts with the main window hidden, where the placement says, drawing the
// recording; its page never leaves; a click on it brings the main window back. The invitation
// shows the still-going question in its corner, and the tips column a tip at the top right.
// With a notification service on the session bus, the invitation stays hidden and its prompts
// and question become notifications whose buttons answer. Screenshots are kept beside
// Chromium's.
#include "desktop.hpp"
#include "program.hpp"
#include "support/fake_notifications.hpp"
#include "support/private_bus.hpp"

#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "lib/app_handle.hpp"
#include "lib/clock.hpp"
#include "lib/events.hpp"
#include "overlay/overlay.hpp"
#include "overlay/watcher.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <thread>

namespace zel::test {
namespace {

TEST(GtkFloatingWindows, MascotInvitationAndTipsColumn) {
    if (auto missing = use_private_display(true, true)) ZEL_SKIP_OUTSIDE_CI() << *missing;
    auto& x = private_display();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); // no notification service: the pages show their cards
    TempDir home;
    ::setenv("XDG_RUNTIME_DIR", home.path.c_str(), 1);
    ASSERT_TRUE(shell::display_available());
    config::install_context(config::build_context());

    std::atomic<bool> recording{false};
    DesktopApp desktop(home.path / "app.zel.desktop", [&](const lib::AppHandle& app) {
        // The recording, as its owner would report it; the mascot turned off, so that only the
        // recording brings it (without a window manager the main window never has the focus).
        overlay::watcher(app).set_recording_source([&] { return recording.load(); });
        overlay::watcher(app).mascot_enabled = false;
    });
    auto* shell = desktop.shell;
    ASSERT_NE(shell, nullptr);
    auto& tap = desktop.tap;
    auto& app = desktop.app;
    const auto artifacts = artifacts_dir();
    auto page_says = [&](const std::string& label, const std::string& probe, const char* expression,
                         const std::string& expected) {
        return eventually([&] {
            shell->run_script(label, report_script(probe, expression));
            return tap->wait_until([&] { return tap->payload_of(probe) == expected; }, 1s);
        });
    };

    // The invitation window is made at start-up, hidden; the mascot and the column are not.
    EXPECT_TRUE(shell->exists("invite"));
    EXPECT_EQ(shell->is_visible("invite"), false);
    EXPECT_FALSE(shell->exists("buddy"));
    ASSERT_TRUE(eventually([&] { return shell->is_visible("main") == true; }));

    // A recording starts while the main window is hidden: the mascot comes, in its corner.
    shell->hide("main");
    recording = true;
    overlay::on_recording(app, true);
    ASSERT_TRUE(eventually([&] { return shell->is_visible("buddy") == true; })) << "the mascot never showed";
    auto screen = shell->screens().front();
    auto corner = overlay::logical(overlay::mascot_corner(overlay::physical_work_area(screen)), screen.scale);
    EXPECT_TRUE(eventually([&] {
        auto at = shell->outer_position("buddy");
        return at && at->x == corner.x && at->y == corner.y;
    })) << "the mascot is not at " << corner.x << "," << corner.y;
    EXPECT_TRUE(page_says("buddy", "probe:buddy",
                          R"JS(document.querySelector("svg.zel-boneco .b-onda") ? "recording" : "idle")JS",
                          "\"recording\""))
        << tap->payload_of("probe:buddy").value_or("nothing");
    EXPECT_TRUE(screenshot(*shell, "buddy", artifacts / "gtk-buddy.png"));

    // Its page stays: another page of the interface is refused like any other address.
    ASSERT_TRUE(page_says("buddy", "probe:where", "location.pathname", "\"/index.html\""));
    int attempt = 0;
    for (const char* away : {"zel://app/index.html?w=main", "zel://app/other.html"}) {
        EXPECT_TRUE(refuses(*shell, "buddy", std::string("location.href = '") + away + "'", away)) << away;
        EXPECT_TRUE(page_says("buddy", "probe:where" + std::to_string(++attempt), "location.href",
                              "\"zel://app/index.html\""))
            << away;
    }

    // A click on it brings the main window back and sends the mascot away.
    auto size = shell->outer_size("buddy");
    ASSERT_TRUE(size);
    ASSERT_TRUE(click_at(x.display(), int(corner.x + size->width / 2), int(corner.y + size->height / 2)));
    EXPECT_TRUE(eventually([&] { return shell->is_visible("main") == true && shell->is_visible("buddy") == false; }))
        << "the click did not restore the main window";

    // The still-going question: its card, in the invitation window's corner.
    nlohmann::ordered_json question{{"id", 1}, {"meetingId", "m1"}, {"motivo", "silencio"},
                                    {"prazoMs", desktop.app.clock().now_ms() + 60'000}};
    EXPECT_TRUE(eventually([&] {
        desktop.app.emit_json("recording:question", question);
        return within([&] { return shell->is_visible("invite") == true; }, 1s);
    })) << "the invitation never showed";
    EXPECT_TRUE(page_says("invite", "probe:invite",
                          R"JS(document.querySelector('[role="alertdialog"]')?.getAttribute("aria-labelledby") ?? "none")JS",
                          "\"pergunta-1\""));
    // The window takes its card's size and its corner once the page has measured the card.
    auto work = overlay::physical_work_area(screen).area;
    auto invite_at = shell->outer_position("invite");
    auto invite_size = shell->outer_size("invite");
    EXPECT_TRUE(eventually([&] {
        invite_at = shell->outer_position("invite");
        invite_size = shell->outer_size("invite");
        return invite_at && invite_size && invite_at->y + invite_size->height == work.y + work.height - 24 &&
               invite_at->x == work.x + work.width - 384 && invite_size->width == 360;
    }));
    ASSERT_TRUE(invite_at && invite_size);
    EXPECT_DOUBLE_EQ(invite_at->x, work.x + work.width - 384);
    EXPECT_DOUBLE_EQ(invite_at->y + invite_size->height, work.y + work.height - 24);
    EXPECT_DOUBLE_EQ(invite_size->width, 360);
    EXPECT_TRUE(screenshot(*shell, "invite", artifacts / "gtk-invite-question.png"));
    desktop.app.emit_json("recording:question", nullptr);
    EXPECT_TRUE(eventually([&] { return shell->is_visible("invite") == false; }));

    // Out of view again while recording: the tips column is made; a tip shows it top right.
    shell->hide("main");
    overlay::sync(app);
    ASSERT_TRUE(eventually([&] { return shell->exists("copilot-toasts"); }));
    nlohmann::ordered_json tip{{"id", 1},        {"meetingId", "m1"}, {"kind", "insight"}, {"severity", "high"},
                               {"text", "Ask about the budget"}, {"atMs", 0}, {"moment", "0:01:02"}};
    EXPECT_TRUE(eventually([&] {
        tip["id"] = tip["id"].get<int>() + 1;
        desktop.app.emit_json("copilot:tip", tip);
        return within([&] { return shell->is_visible("copilot-toasts") == true; }, 1s);
    })) << "the tips column never showed";
    auto tips_at = shell->outer_position("copilot-toasts");
    EXPECT_TRUE(eventually([&] {
        tips_at = shell->outer_position("copilot-toasts");
        return tips_at && tips_at->x == work.x + work.width - 360 && tips_at->y == work.y + 24;
    }));
    ASSERT_TRUE(tips_at);
    EXPECT_DOUBLE_EQ(tips_at->x, work.x + work.width - 360);
    EXPECT_DOUBLE_EQ(tips_at->y, work.y + 24);
    EXPECT_TRUE(page_says("copilot-toasts", "probe:tips",
                          R"JS(document.querySelector("[data-tip]")?.textContent.includes("Ask about the budget") ? "shown" : "none")JS",
                          "\"shown\""));
    EXPECT_TRUE(screenshot(*shell, "copilot-toasts", artifacts / "gtk-tips.png"));

    recording = false;
    overlay::sync(app);
    EXPECT_TRUE(eventually([&] { return shell->is_visible("copilot-toasts") == false; }));
    EXPECT_EQ(desktop.stop(), 0);
}

// The mascot follows the compositor: without one it lies on the desktop theme's colour (a
// clear page would show black); once one runs it is see-through, and when that one stops while
// it shows, it is back on the desktop's colour rather than a black box.
TEST(GtkFloatingWindows, TheMascotFollowsTheCompositor) {
    if (auto missing = use_private_display(true, true)) ZEL_SKIP_OUTSIDE_CI() << *missing;
    if (::access("/usr/bin/xcompmgr", X_OK) != 0) ZEL_SKIP_OUTSIDE_CI() << "no xcompmgr";
    auto& x = private_display();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    TempDir home;
    ::setenv("XDG_RUNTIME_DIR", home.path.c_str(), 1);
    ASSERT_TRUE(shell::display_available());
    config::install_context(config::build_context());

    DesktopApp desktop(home.path / "app.zel.desktop", [&](const lib::AppHandle& app) {
        overlay::watcher(app).set_recording_source([] { return true; });
        overlay::watcher(app).mascot_enabled = false;
    });
    auto* shell = desktop.shell;
    ASSERT_NE(shell, nullptr);
    auto& tap = desktop.tap;
    ASSERT_TRUE(eventually([&] { return shell->is_visible("main") == true; }));
    shell->hide("main");
    overlay::on_recording(desktop.app, true);
    ASSERT_TRUE(eventually([&] { return shell->is_visible("buddy") == true; })) << "the mascot never showed";
    ASSERT_TRUE(eventually([&] {
        shell->run_script("buddy", report_script("probe:drawn", R"JS(document.querySelector("svg.zel-boneco") !== null)JS"));
        return eventually([&] { return tap->payload_of("probe:drawn") == "true"; }, 1s);
    }));
    const auto artifacts = artifacts_dir();
    const auto desktop_colour = desktop_background(*shell);
    const std::string black = "rgb(0, 0, 0)";
    ASSERT_NE(desktop_colour, black);
    // A corner of the window, outside the mascot's drawing.
    auto corner = [&] { return pixel_of(*shell, "buddy", 1, 1).value_or("none"); };

    EXPECT_TRUE(eventually([&] { return corner() == desktop_colour; })) << corner() << " beside " << desktop_colour;
    EXPECT_TRUE(screenshot(*shell, "buddy", artifacts / "gtk-buddy-uncomposited.png"));
    {
        Compositor compositor(x.display());
        ASSERT_TRUE(compositor.running()) << "xcompmgr did not start";
        EXPECT_TRUE(eventually([&] { return corner() != desktop_colour; })) << "still on the desktop's colour";
        EXPECT_TRUE(screenshot(*shell, "buddy", artifacts / "gtk-buddy-composited.png"));
    }
    EXPECT_TRUE(eventually([&] { return corner() == desktop_colour; })) << corner() << " beside " << desktop_colour;
    EXPECT_TRUE(screenshot(*shell, "buddy", artifacts / "gtk-buddy-compositor-stopped.png"));
    EXPECT_EQ(desktop.stop(), 0);
}

// The invitation with a notification service on the session bus: the window never shows; the
// question and a call prompt are posted with their buttons, and pressing them answers.
TEST(GtkFloatingWindows, TheInvitationThroughTheNotificationService) {
    auto& x = private_display();
    if (x.display().empty()) ZEL_SKIP_OUTSIDE_CI() << "no Xvfb";
    if (config::interface_assets().script_hashes().empty()) ZEL_SKIP_OUTSIDE_CI() << "the interface is not embedded";
    PrivateBus bus;
    if (bus.address().empty()) ZEL_SKIP_OUTSIDE_CI() << "no dbus-daemon";
    FakeNotifications service(bus.address());
    ASSERT_TRUE(service.ready());
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    TempDir home;
    ::setenv("XDG_RUNTIME_DIR", home.path.c_str(), 1);
    ASSERT_TRUE(shell::display_available());
    config::install_context(config::build_context());

    DesktopApp desktop(home.path / "app.zel.desktop");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto* shell = desktop.shell;
    ASSERT_NE(shell, nullptr);
    auto& calls = *desktop.calls;
    // The notification with these action keys (labels aside), once the service has it.
    auto posted = [&](const std::vector<std::string>& keys, std::uint32_t after = 0) {
        std::optional<FakeNotifications::Notified> found;
        eventually([&] {
            for (const auto& n : service.notified()) {
                if (n.id <= after) continue;
                std::vector<std::string> have;
                for (std::size_t i = 0; i < n.actions.size(); i += 2) have.push_back(n.actions[i]);
                if (have == keys) found = n;
            }
            return found.has_value();
        }, 10s);
        return found;
    };

    // The page asks once, registers its three categories and stays hidden.
    ASSERT_TRUE(eventually([&] { return !calls.args_of("invite", "notifications_categories").empty(); }));
    auto categories = nlohmann::json::parse(calls.args_of("invite", "notifications_categories").front());
    ASSERT_EQ(categories["categorias"].size(), 3u);
    EXPECT_EQ(categories["categorias"][2]["id"], "zel.recording.question");

    // The still-going question becomes a notification with keep and stop; keep answers.
    nlohmann::ordered_json question{{"id", 3}, {"meetingId", "m1"}, {"motivo", "silencio"},
                                    {"prazoMs", desktop.app.clock().now_ms() + 60'000}};
    std::optional<FakeNotifications::Notified> asked;
    EXPECT_TRUE(eventually([&] {
        desktop.app.emit_json("recording:question", question);
        return (asked = posted({"default", "keep", "stop"})).has_value();
    })) << "the question was never posted";
    ASSERT_TRUE(asked);
    EXPECT_EQ(shell->is_visible("invite"), false);
    service.invoke_action(asked->id, "keep");
    EXPECT_TRUE(eventually([&] {
        auto answers = calls.args_of("invite", "recording_question_answer");
        return !answers.empty() && answers.back() == R"({"id":3,"keep":true})";
    })) << "the keep button did not answer the question";
    // A question the core withdraws before the user answers: its notification goes.
    question["id"] = 4;
    desktop.app.emit_json("recording:question", question);
    auto unanswered = posted({"default", "keep", "stop"}, asked->id);
    ASSERT_TRUE(unanswered) << "the second question was never posted";
    desktop.app.emit_json("recording:question", nullptr);
    EXPECT_TRUE(eventually([&] {
        auto closed = service.closed();
        return std::find(closed.begin(), closed.end(), unanswered->id) != closed.end();
    })) << "the withdrawn question's notification stayed";

    // A call application in use: a notification offering to record it; its button opens a
    // meeting for the call.
    auto now = desktop.app.clock().now_ms();
    nlohmann::ordered_json call{{"app", "Zoom"}, {"titulo", "Standup"}, {"appId", "zoom"},
                                {"desdeMs", now - 5000}, {"avisadaMs", now}};
    desktop.app.emit_json("call:ongoing", call);
    auto offered = posted({"default", "act", "dismiss"});
    ASSERT_TRUE(offered) << "the call was never posted";
    EXPECT_EQ(offered->body, "Standup");
    service.invoke_action(offered->id, "act");
    EXPECT_TRUE(eventually([&] {
        auto made = calls.args_of("invite", "create_meeting");
        return !made.empty() &&
               made.back() == R"({"nova":{"title":"Standup","startedAtMs":)" + std::to_string(now - 5000) + "}}";
    })) << "the record button did not open a meeting";
    EXPECT_EQ(shell->is_visible("invite"), false);
    EXPECT_EQ(desktop.stop(), 0);
}

} // namespace
} // namespace zel::test
