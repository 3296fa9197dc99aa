// The floating windows' sync, the follow task, the navigation guard and the commands behind
// the mascot, the invitation and the tips column, on windows that answer from a table.
#include "support/fake_windows.hpp"

#include "dispatch/support.hpp"
#include "lib/log.hpp"
#include "overlay/overlay.hpp"
#include "overlay/watcher.hpp"
#include "storage/sqlite.hpp"
#include "storage/store.hpp"
#include "support/app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zel::test {
namespace {

using namespace std::chrono_literals;

class Overlay : public AppFixture {
protected:
    void SetUp() override {
        app.set_windows(windows);
        overlay::watcher(app).set_recording_source([this] { return recording.load(); });
    }
    void TearDown() override { end(); }

    // The main window in front, focused.
    FakeWindows::Win& main_in_front() { return windows->add("main", true, true); }
    bool shown(const std::string& label) {
        auto w = windows->get(label);
        return w && w->visible;
    }
    std::vector<std::string> buddy_events() {
        std::vector<std::string> out;
        for (const auto& e : events->sent())
            if (e.event == "buddy:recording") {
                EXPECT_EQ(e.label, "buddy");
                out.push_back(e.payload);
            }
        return out;
    }
    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    std::atomic<bool> recording{false};
};

TEST_F(Overlay, RecordingWithTheMainWindowInFrontFloatsNothingUntilTheUserLeavesIt) {
    main_in_front();
    recording = true;
    overlay::sync(app);
    EXPECT_FALSE(windows->exists("buddy"));
    EXPECT_FALSE(windows->exists("copilot-toasts"));

    // Another application takes the focus: the mascot shows; the column is made, still hidden.
    windows->add("main", true, false);
    overlay::sync(app);
    auto buddy = windows->get("buddy");
    ASSERT_TRUE(buddy);
    EXPECT_TRUE(buddy->visible);
    EXPECT_TRUE(buddy->on_top);
    EXPECT_TRUE(buddy->all_workspaces);
    auto column = windows->get("copilot-toasts");
    ASSERT_TRUE(column);
    EXPECT_FALSE(column->visible);
    EXPECT_TRUE(column->all_workspaces);

    // Both are transparent, undecorated, above the rest, hidden at first and pinned to the page.
    for (const auto* w : {&*buddy, &*column}) {
        EXPECT_EQ(w->spec.url, "/index.html");
        EXPECT_EQ(w->spec.title, "ZEL");
        EXPECT_TRUE(w->spec.transparent);
        EXPECT_FALSE(w->spec.decorations);
        EXPECT_TRUE(w->spec.always_on_top);
        EXPECT_FALSE(w->spec.resizable);
        EXPECT_FALSE(w->spec.visible);
        EXPECT_FALSE(w->spec.focus_on_show);
        EXPECT_TRUE(w->spec.navigation);
    }
    EXPECT_DOUBLE_EQ(buddy->size.width, 92);
    EXPECT_DOUBLE_EQ(column->spec.size.width, 336);
    EXPECT_DOUBLE_EQ(column->spec.size.height, 80);
    EXPECT_EQ(buddy_events(), std::vector<std::string>{"true"});

    // Back in front: both hide, and a later sync does not show the column again.
    windows->focus("main");
    overlay::sync(app);
    EXPECT_FALSE(shown("buddy"));
    EXPECT_FALSE(shown("copilot-toasts"));
    windows->add("main", true, false);
    overlay::sync(app);
    EXPECT_TRUE(shown("buddy"));
    EXPECT_FALSE(shown("copilot-toasts"));
}

TEST_F(Overlay, WithoutARecordingOnlyATurnedOnMascotShows) {
    auto& main = main_in_front();
    main.minimized = true;
    main.focused = false;
    overlay::watcher(app).mascot_enabled = true;
    overlay::sync(app);
    EXPECT_TRUE(shown("buddy"));
    EXPECT_FALSE(windows->exists("copilot-toasts"));
    EXPECT_TRUE(buddy_events().empty()); // not recording, as the page already believes

    overlay::watcher(app).mascot_enabled = false;
    overlay::sync(app);
    EXPECT_FALSE(shown("buddy"));
    // Turned off, a recording shows it all the same.
    recording = true;
    overlay::sync(app);
    EXPECT_TRUE(shown("buddy"));
}

TEST_F(Overlay, AFocusedViewerCountsAsTheApplicationInFront) {
    windows->add("main", true, false);
    windows->add("visualizador-1", true, true);
    recording = true;
    overlay::sync(app);
    EXPECT_FALSE(windows->exists("buddy"));

    // A viewer whose question fails is skipped; a failing question of the main window's focus
    // counts as in front.
    windows->failing_questions.insert("focused:visualizador-1");
    overlay::sync(app);
    EXPECT_TRUE(shown("buddy"));
    windows->failing_questions = {"focused:main"};
    overlay::sync(app);
    EXPECT_FALSE(shown("buddy"));
}

TEST_F(Overlay, WithoutTheMainWindowBothFloatingWindowsHide) {
    windows->add("buddy", true);
    windows->add("copilot-toasts", true);
    recording = true;
    overlay::sync(app);
    EXPECT_FALSE(shown("buddy"));
    EXPECT_FALSE(shown("copilot-toasts"));
    EXPECT_EQ(buddy_events(), std::vector<std::string>{"true"});
}

TEST_F(Overlay, TheMascotIsPlacedOnceWhenMadeOnTheMainWindowsScreen) {
    // Two screens: the main window is on the right one (scale 2, 1440 × 875 logical).
    windows->screens_ = {FakeWindows::screen(0, 0, 1920, 1080, 1), FakeWindows::screen(1920, 0, 1440, 900, 2)};
    windows->screens_[1].work_size = {1440, 875};
    auto& main = windows->add("main", false);
    main.position = {2000, 100};
    overlay::watcher(app).mascot_enabled = true;
    overlay::sync(app);
    auto buddy = windows->get("buddy");
    ASSERT_TRUE(buddy);
    // Physical (3840 + 2880 − 328, 1750 − 268) on that screen, handed over in logical pixels.
    EXPECT_DOUBLE_EQ(buddy->position.x, (3840 + 2880 - 328) / 2.0);
    EXPECT_DOUBLE_EQ(buddy->position.y, 1482 / 2.0);
    EXPECT_DOUBLE_EQ(buddy->size.width, 92);
    EXPECT_DOUBLE_EQ(buddy->size.height, 62);

    // Dragged elsewhere, it stays there through later syncs.
    windows->set_position("buddy", {10, 10});
    windows->hide("buddy");
    overlay::sync(app);
    EXPECT_TRUE(shown("buddy"));
    EXPECT_DOUBLE_EQ(windows->get("buddy")->position.x, 10);

    // Without the main window's place, the primary screen.
    lib::AppHandle other = lib::AppHandle::create();
    auto fresh = std::make_shared<FakeWindows>();
    other.set_windows(fresh);
    fresh->add("main", false);
    fresh->failing_questions.insert("position:main");
    overlay::watcher(other).mascot_enabled = true;
    overlay::sync(other);
    EXPECT_DOUBLE_EQ(fresh->get("buddy")->position.x, 1920 - 164);
}

TEST_F(Overlay, AFailedCreationIsTriedAgainByTheNextSync) {
    windows->add("main", false);
    overlay::watcher(app).mascot_enabled = true;
    windows->refuse_creation = true;
    overlay::sync(app);
    EXPECT_FALSE(windows->exists("buddy"));
    windows->refuse_creation = false;
    overlay::sync(app);
    EXPECT_EQ(windows->created("buddy"), 2);
    EXPECT_TRUE(shown("buddy"));
}

TEST_F(Overlay, OverlappingSyncsTellTheMascotEachChangeOnce) {
    windows->add("main", false);
    recording = true;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([this] { overlay::sync(app); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(buddy_events(), std::vector<std::string>{"true"});
}

TEST_F(Overlay, TheFollowTaskKeepsStepUntilTheRecordingEnds) {
    main_in_front();
    recording = true;
    overlay::on_recording(app, true);
    overlay::on_recording(app, true); // a second start runs no second task
    EXPECT_TRUE(overlay::watcher(app).following);
    settle();
    ASSERT_EQ(clock->pending(), 1u);

    // The user leaves the main window: the next tick shows the mascot.
    windows->add("main", true, false);
    advance(699ms);
    EXPECT_FALSE(shown("buddy"));
    advance(1ms);
    ASSERT_TRUE(shown("buddy"));
    ASSERT_EQ(clock->pending(), 1u);

    // The recording ends: the next tick sends "false" once, hides the column and ends.
    recording = false;
    advance(700ms);
    // The task clears its flag before its last sync.
    EXPECT_FALSE(overlay::watcher(app).following.load());
    EXPECT_EQ(buddy_events(), (std::vector<std::string>{"true", "false"}));
    EXPECT_FALSE(shown("copilot-toasts"));
    EXPECT_FALSE(shown("buddy"));
    EXPECT_EQ(clock->pending(), 0u);
}

TEST(NavigationGuard, KeepsTheFirstAddressAndRefusesEveryOther) {
    auto guard = overlay::page_guard("boneco");
    EXPECT_TRUE(guard("zel://app/index.html"));
    EXPECT_TRUE(guard("zel://app/index.html")); // a reload
    EXPECT_FALSE(guard("https://example.com/"));
    EXPECT_FALSE(guard("zel://app/index.html#outra"));
    EXPECT_TRUE(guard("zel://app/index.html"));
    // Each window has its own.
    auto other = overlay::page_guard("convite");
    EXPECT_TRUE(other("zel://app/other.html"));
    EXPECT_FALSE(guard("zel://app/other.html"));
}

// ---- the commands ----

class OverlayCommands : public Overlay {
protected:
    void SetUp() override {
        Overlay::SetUp();
        store = storage::Store::open_in_memory(clock).value();
        app.manage(store);
        // A screen with a panel above: work area x 0, y 50, 2880 × 1700 physical at scale 2.
        windows->screens_ = {FakeWindows::screen(0, 0, 1440, 900, 2, 25)};
        windows->screens_[0].work_size.height = 850;
        windows->add("main", true, true);
    }
    lib::Reply invoke(std::string name, std::string args = "{}") {
        auto out = call(app, std::move(name), std::move(args));
        EXPECT_TRUE(out.handled);
        return out.reply;
    }
    std::shared_ptr<storage::Store> store;
};

TEST_F(OverlayCommands, TheInvitationSizesItselfAndSitsAboveAVisibleMascot) {
    // Without its window the report does nothing.
    EXPECT_EQ(json::write(invoke("invite_size", R"({"height": 100})").value), "null");
    EXPECT_TRUE(windows->log().empty());

    windows->add("invite", false);
    for (const char* low : {"0", "7.9"}) {
        windows->show("invite");
        EXPECT_TRUE(invoke("invite_size", std::string(R"({"height": )") + low + "}").ok);
        EXPECT_FALSE(shown("invite")) << low;
    }
    invoke("invite_size", R"({"height": 8})");
    EXPECT_TRUE(shown("invite"));
    EXPECT_DOUBLE_EQ(windows->get("invite")->size.height, 8);

    invoke("invite_size", R"({"height": 100})");
    auto w = windows->get("invite");
    EXPECT_DOUBLE_EQ(w->size.width, 360);
    EXPECT_DOUBLE_EQ(w->size.height, 100);
    EXPECT_DOUBLE_EQ(w->position.x, 2112 / 2.0);
    EXPECT_DOUBLE_EQ(w->position.y, 1502 / 2.0);
    EXPECT_TRUE(w->on_top);

    // A visible mascot at physical (2552, 1482), 184 × 124.
    auto& buddy = windows->add("buddy", true);
    buddy.position = {1276, 741};
    buddy.size = {92, 62};
    buddy.scale = 2;
    invoke("invite_size", R"({"height": 100})");
    EXPECT_DOUBLE_EQ(windows->get("invite")->position.y, 1282 / 2.0);
}

TEST_F(OverlayCommands, TheInvitationMovesAboveAMascotThatComesLaterAndReckonsItsFinalSize) {
    // One screen at scale 1 (the windows made here report that scale): work area y 25, 1440 × 875.
    windows->screens_ = {FakeWindows::screen(0, 0, 1440, 900, 1, 25)};
    windows->add("invite", true);
    invoke("invite_size", R"({"height": 100})");
    EXPECT_DOUBLE_EQ(windows->get("invite")->position.y, 900 - 24 - 100);

    // The main window goes out of view: the mascot shows in its corner (1276, 766), and the
    // invitation shown before it moves above it.
    windows->add("main", true, false).minimized = true;
    overlay::watcher(app).mascot_enabled = true;
    overlay::sync(app);
    ASSERT_TRUE(shown("buddy"));
    EXPECT_DOUBLE_EQ(windows->get("buddy")->position.y, 766);
    EXPECT_DOUBLE_EQ(windows->get("invite")->position.y, 766 - 100);
    EXPECT_DOUBLE_EQ(windows->get("invite")->position.x, 1440 - 24 - 360);

    // A mascot that still reports the size its window was made with counts at its own size:
    // the invitation stays just above it.
    windows->set_size("buddy", {400, 400});
    invoke("invite_size", R"({"height": 100})");
    EXPECT_DOUBLE_EQ(windows->get("invite")->position.y, 766 - 100);
}

TEST_F(OverlayCommands, TheTipsColumnGoesToTheTopRightCorner) {
    windows->add("copilot-toasts", false);
    invoke("copilot_toasts_size", R"({"height": 200})");
    auto w = windows->get("copilot-toasts");
    EXPECT_TRUE(w->visible);
    EXPECT_DOUBLE_EQ(w->size.width, 336);
    EXPECT_DOUBLE_EQ(w->size.height, 200);
    EXPECT_DOUBLE_EQ(w->position.x, 2160 / 2.0);
    EXPECT_DOUBLE_EQ(w->position.y, 98 / 2.0);
    invoke("copilot_toasts_size", R"({"height": 0})");
    EXPECT_FALSE(shown("copilot-toasts"));
}

TEST_F(OverlayCommands, AcceptingAnInvitationOpensTheMeetingInTheMainWindow) {
    windows->add("invite", true);
    auto& main = windows->add("main", false, false);
    main.minimized = true;
    EXPECT_TRUE(invoke("invite_accept", R"({"meetingId": "m-1"})").ok);
    EXPECT_FALSE(shown("invite"));
    auto w = windows->get("main");
    EXPECT_TRUE(w->visible);
    EXPECT_FALSE(w->minimized);
    EXPECT_TRUE(w->focused);
    ASSERT_EQ(events->count("live:open"), 1u);
    EXPECT_EQ(events->sent().back().payload, "\"m-1\"");
    EXPECT_EQ(events->sent().back().label, "");
}

TEST_F(OverlayCommands, TheMascotCommands) {
    // The pointer, relative to the visible mascot's corner, in logical pixels.
    auto& buddy = windows->add("buddy", false);
    buddy.position = {1000, 600};
    windows->cursor_ = lib::Point{1050, 625};
    EXPECT_EQ(json::write(invoke("buddy_cursor").value), "null");
    windows->show("buddy");
    EXPECT_EQ(json::write(invoke("buddy_cursor").value), "[50.0,25.0]");
    windows->cursor_.reset();
    EXPECT_EQ(json::write(invoke("buddy_cursor").value), "null");

    EXPECT_EQ(json::write(invoke("buddy_recording").value), "false");
    recording = true;
    EXPECT_EQ(json::write(invoke("buddy_recording").value), "true");
    recording = false;

    // Turning it on while the main window is minimised shows it at once.
    windows->hide("buddy");
    windows->add("main", true, false).minimized = true;
    EXPECT_EQ(json::write(invoke("buddy_enabled").value), "false");
    EXPECT_TRUE(invoke("buddy_set_enabled", R"({"enabled": true})").ok);
    EXPECT_EQ(json::write(invoke("buddy_enabled").value), "true");
    EXPECT_EQ(store->get_setting("buddy.enabled").value(), "1");
    EXPECT_TRUE(shown("buddy"));

    // A store that cannot write answers its code and changes nothing.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) { c.exec("DROP TABLE settings"); }));
    auto failed = invoke("buddy_set_enabled", R"({"enabled": false})");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(error_text(failed), "storage_query");
    EXPECT_EQ(json::write(invoke("buddy_enabled").value), "true");
    EXPECT_TRUE(shown("buddy"));
}

TEST_F(OverlayCommands, RestoringBringsTheMainWindowBackAndHidesTheMascotAtOnce) {
    auto& main = windows->add("main", true, false);
    main.minimized = true;
    windows->add("buddy", true);
    overlay::watcher(app).mascot_enabled = true;
    EXPECT_EQ(json::write(invoke("overlay_restore").value), "null");
    auto w = windows->get("main");
    EXPECT_FALSE(w->minimized);
    EXPECT_TRUE(w->visible);
    EXPECT_TRUE(w->focused);
    EXPECT_FALSE(shown("buddy"));
    auto log = windows->log();
    auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
    EXPECT_LT(at("unminimize main"), at("show main"));
    EXPECT_LT(at("show main"), at("focus main"));
}

} // namespace
} // namespace zel::test
