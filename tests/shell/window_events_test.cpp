// What the core does with the reports of the application and its windows.
#include "shell/window_events.hpp"
#include "support/app.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zel::shell {
namespace {

// Totals of hook calls since the fixture was built, or since a test reset them. The viewer numbers
// are kept as a list, so a test can check which viewer was forgotten and not just that one was.
struct Calls {
    int sync = 0, reposition = 0, close_viewers = 0, engines = 0, ai = 0;
    std::vector<std::uint64_t> forgotten;
};

class WindowEvents : public test::AppFixture {
protected:
    void SetUp() override {
        // The hooks capture this and write to calls_, so they must not outlive the fixture;
        // TearDown replaces the whole set with an empty one.
        update_hooks([this](AppHooks& h) {
            h.overlay_sync = [this] { ++calls_.sync; };
            h.viewer_reposition = [this] { ++calls_.reposition; };
            h.viewer_close = [this] { ++calls_.close_viewers; };
            h.viewer_forget = [this](std::uint64_t n) { calls_.forgotten.push_back(n); };
            h.stop_plugin_engines = [this] { ++calls_.engines; };
            // The check compares the two totals: on a first stop engines is already 1 while ai is
            // still 0. A test that resets one counter must reset the other, or the difference of
            // one no longer holds.
            h.stop_plugin_ai = [this] {
                // The engines always stop first.
                EXPECT_EQ(calls_.engines, calls_.ai + 1);
                ++calls_.ai;
            };
        });
    }
    void TearDown() override {
        end();
        update_hooks([](AppHooks& h) { h = AppHooks{}; });
    }
    Calls calls_;
    std::shared_ptr<lib::RecordingSink>& sink_ = events;
};

TEST_F(WindowEvents, MainWindowClosingIsPreventedAndEverythingElseKeepsFloatingWindowsInStep) {
    WindowEvent close{WindowEventKind::CloseRequested};
    on_main_window_event(app, close);
    EXPECT_TRUE(close.prevent_close);
    EXPECT_EQ(calls_.close_viewers, 1);

    WindowEvent resized{WindowEventKind::Resized};
    // The counters add up through the whole test. A resize moves the viewers and syncs the
    // overlay, while a move only repositions, so sync stays at 1 until the two focus events bring
    // it to 3.
    on_main_window_event(app, resized);
    EXPECT_EQ(calls_.reposition, 1);
    EXPECT_EQ(calls_.sync, 1);

    WindowEvent moved{WindowEventKind::Moved};
    on_main_window_event(app, moved);
    EXPECT_EQ(calls_.reposition, 2);
    EXPECT_EQ(calls_.sync, 1);

    // Without a viewer window, losing focus re-syncs at once, like gaining it.
    for (bool gained : {true, false}) {
        WindowEvent focus{WindowEventKind::Focused};
        focus.focused = gained;
        on_main_window_event(app, focus);
    }
    EXPECT_EQ(calls_.sync, 3);
}

TEST_F(WindowEvents, ADestroyedViewerTellsMainItsNumberAndClearsOnlyItsOwnRecord) {
    auto handler = viewer_window_handler(app, 7);
    WindowEvent close{WindowEventKind::CloseRequested};
    handler(close);
    EXPECT_FALSE(close.prevent_close); // a viewer closes normally
    WindowEvent destroyed{WindowEventKind::Destroyed};
    handler(destroyed);
    // The handler carries the number it was made with, 7, into both the hook and the message to
    // main. Exactly one message after two events shows that the close request alone reports
    // nothing.
    EXPECT_EQ(calls_.forgotten, std::vector<std::uint64_t>{7});
    auto sent = sink_->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].label, "main");
    EXPECT_EQ(sent[0].event, "visualizador:fechou");
    EXPECT_EQ(sent[0].payload, "7");
}

TEST_F(WindowEvents, OnlyALoadOfTheMainPageStopsThePlugins) {
    struct Case {
        std::string label;
        PageLoadStage stage;
        int stops;
    };
    for (const auto& c : std::vector<Case>{{"main", PageLoadStage::Started, 1},
                                           {"main", PageLoadStage::Finished, 0},
                                           {"buddy", PageLoadStage::Started, 0},
                                           {"visualizador-1", PageLoadStage::Started, 0},
                                           {"Main", PageLoadStage::Started, 0}}) {
        // Both totals go back to zero for each case, so the expected count is that of one page
        // load. The last case stops nothing, which leaves the 1 checked after on_exit() to
        // on_exit() alone.
        calls_.engines = calls_.ai = 0;
        on_page_load(c.label, c.stage);
        EXPECT_EQ(calls_.engines, c.stops) << c.label;
        EXPECT_EQ(calls_.ai, c.stops) << c.label;
    }
    on_exit();
    EXPECT_EQ(calls_.ai, 1);
}

TEST(ViewerLabels, NeedThePrefixAndAtLeastThirteenCharacters) {
    // The prefix with its dash is exactly 13 characters and passes with no number after it;
    // without the dash it is 12 and fails.
    EXPECT_TRUE(is_viewer_label("visualizador-1"));
    EXPECT_TRUE(is_viewer_label("visualizador-"));
    EXPECT_FALSE(is_viewer_label("visualizador"));
    EXPECT_FALSE(is_viewer_label("Visualizador-1"));
    EXPECT_FALSE(is_viewer_label("main"));
}

} // namespace
} // namespace zel::shell
