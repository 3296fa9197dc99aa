// The audio card's commands: settings, the level monitor, the sound settings and the device list.
#include "auth/browser.hpp"
#include "dispatch/support.hpp"
#include "audio/commands.hpp"
#include "audio/monitor.hpp"
#include "storage/store.hpp"
#include "support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace zel;
using namespace zel::test;
namespace cmd = zel::audio;

namespace {

// A fresh in-memory store and a monitor of its own are added to the audio fixture, so each test
// starts with no stored settings and no open channels. The store takes the fixture's clock.
struct CommandsTest : AudioFixture {
    void SetUp() override {
        AudioFixture::SetUp();
        store = storage::Store::open_in_memory(clock).value();
    }
    void TearDown() override {
        // The monitor is stopped before the base tear-down, while the app and scripted host behind
        // its channels are still in place.
        monitor.stop();
        AudioFixture::TearDown();
    }
    // Returns the raw text under the "audio" key without going through the settings parser, so
    // tests can check exactly what was written. A missing key gives "(none)", which no written
    // settings text can equal.
    std::string stored() { return store->get_setting("audio").value().value_or("(none)"); }

    std::shared_ptr<storage::Store> store;
    cmd::AudioMonitor monitor;
};

} // namespace

TEST_F(CommandsTest, SettingsAreReadAndWritten) {
    auto none = run(cmd::get_audio_settings(*store));
    ASSERT_TRUE(none.has_value());
    // A key that was never written reads as default settings, not as an error.
    EXPECT_EQ(*none, audio::AudioSettings{});

    ASSERT_TRUE(run(cmd::set_audio_settings(app, {.input = "fake:headset"}, *store, monitor)).has_value());
    EXPECT_EQ(stored(), R"({"input":"fake:headset","output":null})");
    EXPECT_EQ(run(cmd::get_audio_settings(*store)).value(), (audio::AudioSettings{"fake:headset", std::nullopt}));
    // The monitor was stopped: saving opened nothing.
    EXPECT_EQ(running(), 0);
    EXPECT_EQ(host->builds("headset"), 0);
}

TEST_F(CommandsTest, TheMonitorOpensTheMicrophoneThenTheSystemAudio) {
    ASSERT_TRUE(run(cmd::start_audio_monitor(app, *store, monitor)).has_value());
    EXPECT_TRUE(monitor.running());
    EXPECT_EQ(host->running_streams("mic"), 1u);
    EXPECT_EQ(host->running_streams("speakers"), 1u);
    // One tick makes each of the two channels report one level. The channels run on their own
    // threads, so the order of the two reports is not fixed and only their difference is checked.
    tick();
    auto got = levels();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].channel, got[1].channel);

    // Starting again stops the old channels before the new ones open.
    ASSERT_TRUE(run(cmd::start_audio_monitor(app, *store, monitor)).has_value());
    ASSERT_TRUE(channels_end(2));
    // One running stream but two builds show that the microphone was closed and opened again, not
    // kept from the first start.
    EXPECT_EQ(host->running_streams("mic"), 1u);
    EXPECT_EQ(host->builds("mic"), 2);

    // New settings restart a running monitor on the chosen devices.
    ASSERT_TRUE(run(cmd::set_audio_settings(app, {"fake:headset", std::nullopt}, *store, monitor)).has_value());
    ASSERT_TRUE(channels_end(2));
    EXPECT_EQ(host->running_streams("mic"), 0u);
    EXPECT_EQ(host->running_streams("headset"), 1u);

    ASSERT_TRUE(run(cmd::stop_audio_monitor(monitor)).has_value());
    EXPECT_FALSE(monitor.running());
    ASSERT_TRUE(channels_end());
    EXPECT_FALSE(monitor.stop()); // already stopped: false, nothing changes
}

TEST_F(CommandsTest, AMicrophoneThatCannotOpenStopsTheMonitorButKeepsTheSettings) {
    ASSERT_TRUE(run(cmd::start_audio_monitor(app, *store, monitor)).has_value());
    host->update("headset", [](auto& d) { d.build_fails = true; });
    // The settings are written before the monitor restarts. The restart then fails on the headset
    // with "open", but the new choice is already stored and the old channels are already stopped.
    auto failed = run(cmd::set_audio_settings(app, {"fake:headset", std::nullopt}, *store, monitor));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code(), "open");
    EXPECT_EQ(stored(), R"({"input":"fake:headset","output":null})");
    EXPECT_FALSE(monitor.running());
    ASSERT_TRUE(channels_end());

    host->set_default_input(std::nullopt);
    auto none = run(cmd::start_audio_monitor(app, *store, monitor));
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().code(), "open"); // the chosen headset still fails before the default is tried
    // Writing an empty object straight to the store clears the chosen headset. The next start then
    // goes to the default microphone, which was removed above, so the code changes from "open" to
    // "no_input".
    ASSERT_TRUE(store->set_setting("audio", "{}").has_value());
    EXPECT_EQ(run(cmd::start_audio_monitor(app, *store, monitor)).error().code(), "no_input");
}

TEST_F(CommandsTest, WithoutSystemAudioTheMonitorRunsOnTheMicrophoneAlone) {
    host->set_can_capture_output(false);
    ASSERT_TRUE(run(cmd::start_audio_monitor(app, *store, monitor)).has_value());
    EXPECT_EQ(host->running_streams("mic"), 1u);
    // Zero builds show that the system channel was given up before any stream was tried on the
    // speakers.
    EXPECT_EQ(host->builds("speakers"), 0);

    // A system channel that fails to open only logs.
    host->set_can_capture_output(true);
    host->update("speakers", [](auto& d) { d.build_fails = true; });
    ASSERT_TRUE(run(cmd::start_audio_monitor(app, *store, monitor)).has_value());
    EXPECT_TRUE(monitor.running());
    // One build shows that the system channel was tried this time. Its failure leaves the start
    // successful: the microphone is required, the system audio optional.
    EXPECT_EQ(host->builds("speakers"), 1);
}

TEST_F(CommandsTest, AFailingStoreGivesItsCodeAndTheDeviceListNeverFails) {
    // Without its table every settings query fails, for reading and for writing alike.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) { c.exec("DROP TABLE settings"); }).has_value());
    EXPECT_EQ(run(cmd::get_audio_settings(*store)).error().code(), "storage_query");
    EXPECT_EQ(run(cmd::start_audio_monitor(app, *store, monitor)).error().code(), "storage_query");
    EXPECT_EQ(run(cmd::set_audio_settings(app, {}, *store, monitor)).error().code(), "storage_query");
    // Settings that cannot be read or written stop the command before it opens a channel.
    EXPECT_EQ(running(), 0);

    // Listing needs no stored settings, so the dropped table does not affect it. The two inputs
    // are the microphone and the headset.
    auto listed = run(cmd::list_audio_devices(app));
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->input.size(), 2u);
    host->set_enumeration_fails(true);
    listed = run(cmd::list_audio_devices(app));
    ASSERT_TRUE(listed.has_value());
    EXPECT_TRUE(listed->input.empty() && listed->output.empty());
}

TEST_F(CommandsTest, TheSoundSettingsOpenThroughTheOneOpener) {
    std::vector<std::vector<std::string>> opened;
    std::error_code answer;
    // The opener records each command line instead of starting a program. It holds references to
    // the locals above, so a later change to the answer takes effect without registering it again,
    // and it must be removed before the test returns.
    auth::set_program_opener(app, [&](const std::vector<std::string>& argv) {
        opened.push_back(argv);
        return answer;
    });
    // The value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The process id in the folder name keeps test runs at the same time apart.
    auto dir = std::filesystem::temp_directory_path() / ("zel-mixer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto program = (dir / "pavucontrol").string();
    std::ofstream(program) << "#!/bin/sh\n";
    // The lookup accepts executable files only, so the script needs this permission to be found.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ::setenv("PATH", dir.c_str(), 1);

    EXPECT_TRUE(run(cmd::open_microphone_settings(app)).has_value());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (std::vector<std::string>{program, "--tab=4"}));

    answer = std::make_error_code(std::errc::permission_denied); // the opener fails
    EXPECT_EQ(run(cmd::open_microphone_settings(app)).error().code(), "open_settings");
    ::setenv("PATH", "", 1); // nothing installed
    EXPECT_EQ(run(cmd::open_microphone_settings(app)).error().code(), "open_settings");
    // Still two calls, the successful one and the refused one: with an empty PATH no program is
    // found and the opener is not reached.
    EXPECT_EQ(opened.size(), 2u);

    auth::set_program_opener(app, nullptr);
    ::setenv("PATH", saved_path.c_str(), 1);
    std::filesystem::remove_all(dir);
}

TEST_F(CommandsTest, TheRowsReadTheirArgumentsAndAnswerCodes) {
    // The rows take their store and monitor from the app's managed state, so both are registered
    // here. The fixture's own monitor plays no part in this test.
    app.manage(store);
    auto monitor_state = app.manage(std::make_shared<cmd::AudioMonitor>());
    // The settings as an object or as [input, output].
    auto saved = call(app, "set_audio_settings", R"({"settings":["fake:headset",null]})");
    ASSERT_TRUE(saved.handled);
    EXPECT_TRUE(saved.reply.ok) << json::write(saved.reply.value);
    EXPECT_EQ(stored(), R"({"input":"fake:headset","output":null})");
    auto read = call(app, "get_audio_settings");
    EXPECT_EQ(json::write(read.reply.value), R"({"input":"fake:headset","output":null})");
    // The array form needs both entries, with null for no choice. One entry is refused, and the
    // stored headset stays as it was.
    auto refused = call(app, "set_audio_settings", R"({"settings":["fake:headset"]})");
    EXPECT_FALSE(refused.reply.ok);

    // A failure answers the short code.
    host->update("headset", [](auto& d) { d.build_fails = true; });
    // The headset saved by the first call is still the choice, so the start fails on it.
    auto failed = call(app, "start_audio_monitor");
    EXPECT_FALSE(failed.reply.ok);
    EXPECT_EQ(error_text(failed.reply), "open");

    auto listed = call(app, "list_audio_devices");
    EXPECT_TRUE(listed.reply.ok);
    EXPECT_EQ(listed.reply.value["input"].size(), 2u);
    EXPECT_TRUE(call(app, "stop_audio_monitor").reply.ok);
    // The tear-down stops only the fixture's monitor, so this one is stopped here.
    monitor_state->stop();
}
