// The device list, the stored choice, the device rules of the PulseAudio layer and the
// desktop's sound settings.
#include "audio/devices.hpp"
#include "audio/pulse_rules.hpp"
#include "audio/settings.hpp"
#include "audio/sound_settings.hpp"
#include "storage/store.hpp"
#include "support.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace zel;
using namespace zel::test;

namespace {
using DevicesTest = AudioFixture;
}

TEST_F(DevicesTest, ListsBothDirectionsWithTheirDefaults) {
    // Identifiers carry the layer's prefix in front of the local one. The headset appears in both
    // lists under one identifier, and the default flag is set for each direction separately.
    auto list = audio::list_devices(app);
    EXPECT_EQ(json::to_text(list),
              R"({"input":[{"id":"fake:mic","name":"Microfone embutido","isDefault":true},)"
              R"({"id":"fake:headset","name":"Headset","isDefault":false}],)"
              R"("output":[{"id":"fake:headset","name":"Headset","isDefault":false},)"
              R"({"id":"fake:speakers","name":"Alto-falantes","isDefault":true}],"systemAudioSupported":true})");

    // A device without an identifier is left out; a failed enumeration gives empty lists.
    host->add({.local_id = "", .name = "Sem nome", .input = true});
    EXPECT_EQ(audio::list_devices(app).input.size(), 2u);
    // A failed enumeration gives the same empty lists as a machine without devices, so callers
    // have no error to handle.
    host->set_enumeration_fails(true);
    list = audio::list_devices(app);
    EXPECT_TRUE(list.input.empty());
    EXPECT_TRUE(list.output.empty());

    // A machine without any device, where no output can be captured.
    auto bare = audio::FakeHost::make();
    bare->set_can_capture_output(false);
    // Setting another host on the same app replaces the scripted one for later calls, so none of
    // the fixture's devices may appear in the list.
    audio::set_host(app, bare);
    EXPECT_EQ(json::to_text(audio::list_devices(app)), R"({"input":[],"output":[],"systemAudioSupported":false})");
}

TEST(AudioSettings, StoredTextReadsLeniently) {
    struct Case {
        std::optional<std::string> stored;
        audio::AudioSettings expected;
    };
    // Reading stored text cannot fail: whatever is not a valid settings object gives the defaults.
    // An unknown key is ignored and a missing one means no choice, but one value of the wrong type
    // discards the whole text, not just that member.
    const Case cases[] = {
        {std::nullopt, {}},
        {R"({"input":"pulse:mic","output":null})", {"pulse:mic", std::nullopt}},
        {R"({"input":"pulse:mic"})", {"pulse:mic", std::nullopt}},
        {R"({"output":"pulse:fone","extra":1})", {std::nullopt, "pulse:fone"}},
        {"não é json", {}},
        {R"({"input":"a","input":"b"})", {}}, // a repeated key makes it invalid
        {R"({"input":3})", {}},
        {R"(["pulse:mic",null])", {}}, // the stored form is the object
        {"null", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(audio::parse_settings(c.stored), c.expected) << c.stored.value_or("(none)");
    // Both keys are written even when unset, with null for no choice, so the stored text has one
    // fixed form.
    EXPECT_EQ(audio::settings_text({}), R"({"input":null,"output":null})");
    EXPECT_EQ(audio::settings_text({"pulse:a", std::nullopt}), R"({"input":"pulse:a","output":null})");
}

TEST(AudioSettings, ArgumentFormsFollowTheStrictRecordRules) {
    struct Case {
        const char* json;
        bool ok;
        audio::AudioSettings expected;
    };
    // Unlike stored text, a command's argument is refused when it is wrong. The object form may
    // leave members out, but the array form needs exactly two entries, in the order input, output.
    const Case cases[] = {
        {R"({"input":"pulse:a","output":"pulse:b"})", true, {"pulse:a", "pulse:b"}},
        {R"({})", true, {}},
        {R"(["pulse:a",null])", true, {"pulse:a", std::nullopt}},
        {R"([null,"pulse:b"])", true, {std::nullopt, "pulse:b"}},
        {R"(["pulse:a"])", false, {}},
        {R"(["a","b","c"])", false, {}},
        {R"({"input":1})", false, {}},
        {R"({"output":"a","output":"b"})", false, {}},
    };
    for (const auto& c : cases) {
        auto read = json::from_text<audio::AudioSettings>(c.json);
        // A mismatch ends the test here, since the next line reads the value and may do so only
        // when there is one.
        ASSERT_EQ(read.has_value(), c.ok) << c.json;
        if (c.ok) EXPECT_EQ(*read, c.expected) << c.json;
    }
}

TEST(AudioSettings, KeptInTheStoreUnderAudio) {
    auto store = storage::Store::open_in_memory().value();
    EXPECT_EQ(audio::read_settings(*store).value(), audio::AudioSettings{});
    ASSERT_TRUE(audio::write_settings(*store, {"pulse:mic", std::nullopt}).has_value());
    EXPECT_EQ(store->get_setting("audio").value(), std::optional<std::string>(R"({"input":"pulse:mic","output":null})"));
    EXPECT_EQ(audio::read_settings(*store).value(), (audio::AudioSettings{"pulse:mic", std::nullopt}));
    ASSERT_TRUE(store->set_setting("audio", "{corrompido").has_value());
    // Corrupt text in a working store reads as the defaults with success. An error is kept for a
    // store that cannot be queried.
    EXPECT_EQ(audio::read_settings(*store).value(), audio::AudioSettings{});
}

TEST(PulseRules, TheCallSinkIsWhereOtherProgramsPlay) {
    using namespace audio::pulse;
    // Builds a sink whose monitor source is named after it, with an index 100 higher so that the
    // two cannot be confused.
    auto sink = [](std::uint32_t index, std::string name) {
        return SinkInfo{index, name, name, index + 100, name + ".monitor", {}};
    };
    const long own = 4242;
    struct Case {
        const char* name;
        std::vector<Playback> playbacks;
        std::string default_sink;
        const char* chosen;
    };
    // A playback lists its own index, its sink's index, whether it is paused and its process id.
    // Only unpaused streams of other processes on a known sink count. With one on the headset and
    // two on hdmi, hdmi wins, unless the default sink has a stream too: then the default wins even
    // against a larger count. In the tie, hdmi's stream is listed first, yet the headset wins with
    // index 2 against 3.
    const Case cases[] = {
        {"nobody plays: the default sink", {}, "speakers", "speakers"},
        {"the call plays to the headset", {{1, 2, false, 999}}, "speakers", "headset"},
        {"a paused stream does not count", {{1, 2, true, 999}}, "speakers", "speakers"},
        {"our own playback does not count", {{1, 2, false, own}}, "speakers", "speakers"},
        {"a stream without a process id counts", {{1, 2, false, std::nullopt}}, "speakers", "headset"},
        {"the default wins when it plays too", {{1, 2, false, 9}, {2, 2, false, 9}, {3, 1, false, 8}}, "speakers", "speakers"},
        {"else the sink with most streams", {{1, 2, false, 9}, {2, 3, false, 9}, {3, 3, false, 8}}, "speakers", "hdmi"},
        {"a tie goes to the lowest index", {{1, 3, false, 9}, {2, 2, false, 8}}, "speakers", "headset"},
        {"a stream on a vanished sink is ignored", {{1, 77, false, 9}}, "speakers", "speakers"},
        {"no default sink: the first", {}, "", "speakers"},
    };
    for (const auto& c : cases) {
        Snapshot s;
        s.default_sink = c.default_sink;
        s.sinks = {sink(1, "speakers"), sink(2, "headset"), sink(3, "hdmi")};
        s.playbacks = c.playbacks;
        const auto* chosen = call_sink(s, own);
        ASSERT_NE(chosen, nullptr) << c.name;
        EXPECT_EQ(chosen->name, c.chosen) << c.name;
    }
    // Without any sink there is nothing to fall back on, so the result is null and callers must
    // check for it.
    EXPECT_EQ(call_sink(Snapshot{}, own), nullptr);
}

TEST(PulseRules, TheDefaultMicrophoneIsNeverAMonitor) {
    using namespace audio::pulse;
    Snapshot s;
    // The fourth value is the index of the sink a source monitors, or no_index for a real input.
    // That value marks the first source as a monitor.
    s.sources = {{1, "speakers.monitor", "", 1, {}}, {2, "usb-mic", "", no_index, {}}, {3, "webcam", "", no_index, {}}};
    s.default_source = "webcam";
    EXPECT_EQ(default_microphone(s)->name, "webcam");
    // A default that is a monitor would record what the speakers play, so the first real input is
    // taken instead. The webcam is also real but comes later in the list.
    s.default_source = "speakers.monitor";
    EXPECT_EQ(default_microphone(s)->name, "usb-mic");
    // A default name that matches no source is treated the same way.
    s.default_source = "sumiu";
    EXPECT_EQ(default_microphone(s)->name, "usb-mic");
    // Only the monitor is left. The result is null, as a monitor is not accepted even as a last
    // resort.
    s.sources.resize(1);
    EXPECT_EQ(default_microphone(s), nullptr);
}

TEST(PulseRules, MicrophoneUsersAreOtherProgramsRecordingARealInput) {
    using namespace audio::pulse;
    // Our own recordings are recognised in two ways: by this process id, or by an application
    // identifier that belongs to the one passed in. The second way catches the helper, whose
    // process id is 17.
    const long own = 4242;
    Snapshot s;
    s.sources = {{1, "speakers.monitor", "", 1, {}}, {2, "usb-mic", "", no_index, {}}};
    auto rec = [](std::uint32_t source, std::optional<long> pid, std::string binary, std::string name,
                  std::string id = {}) { return Recording{0, source, pid, binary, name, id}; };
    s.recordings = {
        rec(2, 10, "teams-for-linux", "Teams"),       // the binary's name
        rec(2, 11, "", "Firefox"),                    // else the application's name
        rec(2, 12, "", ""),                           // else its process id
        rec(2, std::nullopt, "", ""),                 // -1 without one
        rec(2, 13, "zoom", "Zoom"), rec(2, 14, "zoom", "Zoom"), // one key per program
        rec(1, 15, "obs", "OBS"),                     // a monitor is not a microphone
        rec(9, 16, "ghost", ""),                      // a source that is gone
        rec(2, own, "zel-desktop", "ZEL Desktop"),    // our own process
        rec(2, 17, "zel-helper", "ZEL", "app.zel.desktop.helper"), // our own application
    };
    // The keys come back sorted and without repeats, so two lists can be compared directly. The
    // order is by bytes: "Firefox" precedes the lower-case names, and "pid:-1" precedes "pid:12".
    EXPECT_EQ(microphone_users(s, own, "app.zel.desktop"),
              (std::vector<std::string>{"Firefox", "pid:-1", "pid:12", "teams-for-linux", "zoom"}));
}

TEST(SoundSettings, TheDesktopsOwnProgramElseAnInstalledOne) {
    auto dir = std::filesystem::temp_directory_path() / ("zel-sound-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind, since a stray
    // program would change the lookup.
    std::filesystem::remove_all(dir);
    // Writes a small script into a folder of its own and returns its full path, the form the
    // lookup is expected to answer with. The stream is a temporary, so the file is closed before
    // its permissions are set.
    auto make = [&](const std::string& folder, const std::string& program, bool executable = true) {
        std::filesystem::create_directories(dir / folder);
        auto p = dir / folder / program;
        std::ofstream(p) << "#!/bin/sh\n";
        ::chmod(p.c_str(), executable ? 0755 : 0644);
        return p.string();
    };
    const auto gnome = make("a", "gnome-control-center");
    const auto pavu = make("b", "pavucontrol");
    // This file exists but cannot be executed, so that the KDE case has to pass over its own
    // desktop's program.
    make("c", "systemsettings", false);
    // The folder with the GNOME program comes first. If the fallback simply followed the order of
    // PATH, the XFCE case would find that program and not pavucontrol.
    const auto path = (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string() + ":relative";
    using Argv = std::vector<std::string>;
    struct Case {
        const char* desktops;
        std::string path;
        std::optional<Argv> expected;
    };
    // The desktop text is a colon-separated list, and one matching name is enough. Without a
    // usable program of the desktop's own, pavucontrol is preferred, and the GNOME program serves
    // when it is the only one installed. Relative PATH entries yield nothing, and no match gives
    // an empty result, not an error.
    const Case cases[] = {
        {"ubuntu:GNOME", path, Argv{gnome, "sound"}},
        {"XFCE", path, Argv{pavu, "--tab=4"}},
        {"KDE", path, Argv{pavu, "--tab=4"}}, // its program is not executable here
        {"", path, Argv{pavu, "--tab=4"}},
        {"", (dir / "a").string(), Argv{gnome, "sound"}},
        {"GNOME", "", std::nullopt},
        {"GNOME", "relative:a", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(audio::sound_settings_command(c.desktops, c.path), c.expected) << c.desktops << " " << c.path;
    std::filesystem::remove_all(dir);
}
