// The pure rules of the call watchers: the application names, the start detector and the
// release detector, stepped on made-up instants.
#include "call/apps.hpp"
#include "call/start_watch.hpp"
#include "call/end_watch.hpp"
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace zel::call {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

// Steps the call rules by hand, with no application or sound server behind them. Each test feeds
// made-up instants and microphone sets to a detector and compares what it answers. Times are
// offsets: from t0 for the steady clock that measures holding, and from wall0 for the wall time
// that an answer carries. Detectors remember earlier rounds, so a new one is made for each
// scenario and its rounds are given in time order. The helpers turn a list of rounds into a list
// of answers.
const Instant t0 = Instant{} + 1000s;
// In milliseconds. An answer carries the wall time of the first sighting, not of the announcement:
// seen at 12 s and announced at 27 s gives wall0 + 12'000.
constexpr std::int64_t wall0 = 1'700'000'000'000;

TEST(AppName, MapsProcessKeysToDisplayNames) {
    struct Case {
        std::string key;
        std::optional<std::string> name;
    };
    // The match ignores ASCII case and finds the word anywhere in the key, so ZoomWebviewHost and
    // a key with a non-ASCII first letter both give Zoom. Keys no rule matches, the empty one
    // included, give nullopt.
    const std::vector<Case> cases{
        // keys as other systems give them
        {"us.zoom.xos", "Zoom"},
        {"com.microsoft.teams2", "Teams"},
        {"com.microsoft.edgemac", "Edge"},
        {"com.apple.WebKit.GPU", "Safari"},
        {"com.google.Chrome", "Chrome"},
        // binaries on this system
        {"teams-for-linux", "Teams"},
        {"zoom", "Zoom"},
        {"ZoomWebviewHost", "Zoom"},
        {"firefox-esr", "Firefox"},
        {"chrome", "Chrome"},
        {"chromium", "Chrome"},
        {"msedge", "Edge"},
        {"brave", "Brave"},
        {"slack", "Slack"},
        {"Discord", "Discord"},
        {"skypeforlinux", "Skype"},
        {"WebKitWebProcess", "Safari"},
        {"whatsapp-desktop", "WhatsApp"},
        // the first rule wins: "teams" before "chrome"
        {"chrome-teams-helper", "Teams"},
        // not call applications
        {"parecord", std::nullopt},
        {"arecord", std::nullopt},
        {"pid:4242", std::nullopt},
        {"pid:-1", std::nullopt},
        {"", std::nullopt},
        {"ÉDITEUR-ZOOM", "Zoom"},
    };
    for (const auto& c : cases) EXPECT_EQ(app_name(c.key), c.name) << c.key;
}

// A round every 2 s; each entry is the microphone set of one round.
struct Round {
    // Offset from the start of the scenario; detect() adds it to both clocks, so they never drift
    // apart.
    std::chrono::seconds at;
    Microphones set;
    bool recording = false;
};

// Gives one answer per round at the same index, empty ones included, so a test can check a
// particular round. The detector comes from the caller and keeps its state after the call.
std::vector<std::optional<std::pair<std::string, std::int64_t>>> detect(start_watch::Detector& d,
                                                                        const std::vector<Round>& rounds) {
    std::vector<std::optional<std::pair<std::string, std::int64_t>>> out;
    for (const auto& r : rounds)
        out.push_back(d.step(t0 + r.at, wall0 + std::chrono::milliseconds(r.at).count(), r.set, r.recording));
    return out;
}

TEST(Detector, AnnouncesACallApplicationHeldFifteenSeconds) {
    struct Case {
        const char* what;
        std::vector<Round> rounds;
        std::optional<std::pair<std::string, std::int64_t>> last; // the last round's answer
    };
    const Microphones zoom{"zoom"};
    // The gap cases differ by one second: zoom is missed at 10 s and seen again at 12 s, so 26 s
    // makes 14 s of holding and 27 s makes 15 s. A key seen during a recording stays silenced
    // however long it is held, until a round without it; then 22 s to 37 s counts afresh.
    const std::vector<Case> cases{
        {"16 s", {{0s, zoom}, {8s, zoom}, {16s, zoom}}, std::pair{std::string("zoom"), wall0}},
        {"exactly 15 s", {{0s, zoom}, {15s, zoom}}, std::pair{std::string("zoom"), wall0}},
        {"14 s", {{0s, zoom}, {14s, zoom}}, std::nullopt},
        {"not a call application", {{0s, {"parecord"}}, {20s, {"parecord"}}}, std::nullopt},
        {"pid key", {{0s, {"pid:77"}}, {20s, {"pid:77"}}}, std::nullopt},
        {"a gap restarts the count", {{0s, zoom}, {10s, {}}, {12s, zoom}, {26s, zoom}}, std::nullopt},
        {"after a gap, 15 s again", {{0s, zoom}, {10s, {}}, {12s, zoom}, {27s, zoom}},
         std::pair{std::string("zoom"), wall0 + 12'000}},
        {"held during a recording", {{0s, zoom, true}, {20s, zoom}, {40s, zoom}}, std::nullopt},
        {"let go once after the recording", {{0s, zoom, true}, {20s, {}}, {22s, zoom}, {37s, zoom}},
         std::pair{std::string("zoom"), wall0 + 22'000}},
        {"recording now", {{0s, zoom}, {20s, zoom, true}}, std::nullopt},
    };
    for (const auto& c : cases) {
        start_watch::Detector d;
        // Only the last round is compared, so every case needs at least one round.
        EXPECT_EQ(detect(d, c.rounds).back(), c.last) << c.what;
    }
}

// Round holds whole seconds, so this test calls step() directly to get within 100 ms of the limit.
// The refused step at 14.9 s must not restart the count, or 15 s would fail too.
TEST(Detector, FourteenPointNineSecondsIsNotEnough) {
    start_watch::Detector d;
    EXPECT_FALSE(d.step(t0, wall0, {"zoom"}, false));
    EXPECT_FALSE(d.step(t0 + 14900ms, wall0 + 14900, {"zoom"}, false));
    EXPECT_TRUE(d.step(t0 + 15000ms, wall0 + 15000, {"zoom"}, false));
}

TEST(Detector, AnnouncesOnceAndTheSmallerKeyFirst) {
    start_watch::Detector d;
    const Microphones both{"us.zoom.xos", "com.microsoft.teams2"};
    // Both keys are due at 16 s, but a step returns at most one. The other follows at 18 s, and by
    // 20 s both have been announced.
    auto answers = detect(d, {{0s, both}, {16s, both}, {18s, both}, {20s, both}});
    ASSERT_TRUE(answers[1]);
    EXPECT_EQ(answers[1]->first, "com.microsoft.teams2");
    ASSERT_TRUE(answers[2]);
    EXPECT_EQ(answers[2]->first, "us.zoom.xos");
    EXPECT_FALSE(answers[3]);
}

TEST(Detector, OnlyADevelopmentBuildShortensTheHoldTime) {
    ::setenv("ZEL_CALL_HOLD_MS", "3000", 1);
    // The expected value depends on the build running the test: 3 s in a development build, the
    // default elsewhere.
    EXPECT_EQ(start_watch::hold_time(),
              config::development_build() ? std::chrono::milliseconds(3000) : start_watch::default_hold);
    ::setenv("ZEL_CALL_HOLD_MS", "três", 1);
    // Text that is not a number falls back to the default in either build.
    EXPECT_EQ(start_watch::hold_time(), start_watch::default_hold);
    ::unsetenv("ZEL_CALL_HOLD_MS");
    EXPECT_EQ(start_watch::hold_time(), start_watch::default_hold);
}

// The limit given to the constructor is inclusive, like the default one: held for exactly 3 s is
// enough.
TEST(Detector, HoldTimeIsAParameter) {
    start_watch::Detector d(3s);
    EXPECT_FALSE(d.step(t0, wall0, {"zoom"}, false));
    EXPECT_TRUE(d.step(t0 + 3s, wall0 + 3000, {"zoom"}, false));
}

struct Step {
    std::chrono::seconds at;
    Microphones set;
};

// The round at which the release detector answers, and what.
std::vector<std::pair<std::chrono::seconds, std::string>> releases(const std::vector<Step>& steps) {
    end_watch::ReleaseDetector v;
    std::vector<std::pair<std::chrono::seconds, std::string>> out;
    // Rounds without an answer leave no entry, so an empty result means that no round asked.
    for (const auto& s : steps)
        if (auto key = v.step(t0 + s.at, s.set)) out.emplace_back(s.at, *key);
    return out;
}

// Rounds every 2 s from `from` to `to` (inclusive) with that set.
std::vector<Step> rounds(std::chrono::seconds from, std::chrono::seconds to, const Microphones& set) {
    // Steps are counted from `from`, so a `to` off the 2 s grid is not reached: 0 s to 9 s would
    // end at 8 s.
    std::vector<Step> out;
    for (auto at = from; at <= to; at += 2s) out.push_back({at, set});
    return out;
}

// Joins in the order given without sorting, so the ranges must be written in ascending time.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ReleaseDetector, ReleaseAfterUseAsksOnceTheReleaseLasted) {
    using R = std::vector<std::pair<std::chrono::seconds, std::string>>;
    const Microphones zoom{"zoom"};
    const Microphones none{};
    struct Case {
        const char* what;
        std::vector<Step> steps;
        R expected;
    };
    // Use runs from the first sighting to the first round that misses the key, and the question
    // comes 10 s after that round: parecord from 0 s, missed at 60 s, is asked about at 70 s. In
    // the last case zoom returns at 26 s and is missed at 32 s, which counts as 6 s of use, not 32
    // s, so nothing is asked.
    const std::vector<Case> cases{
        // seen at 0 and 8 s, missed at 10 s: 10 s of use (first seen to the round that misses it)
        {"10 s of use", rounds(0s, 8s, zoom) + rounds(10s, 30s, none), R{{20s, "zoom"}}},
        {"9 s of use", {{0s, zoom}, {9s, none}, {11s, none}, {21s, none}, {31s, none}}, R{}},
        {"back within 10 s", rounds(0s, 20s, zoom) + rounds(22s, 28s, none) + rounds(30s, 50s, zoom), R{}},
        {"another process needs 60 s", rounds(0s, 58s, {"parecord"}) + rounds(60s, 80s, none),
         R{{70s, "parecord"}}},
        {"another process after 50 s", rounds(0s, 48s, {"parecord"}) + rounds(50s, 80s, none), R{}},
        {"a return resets the use time",
         rounds(0s, 20s, zoom) + rounds(22s, 24s, none) + rounds(26s, 30s, zoom) + rounds(32s, 50s, none), R{}},
    };
    for (const auto& c : cases) EXPECT_EQ(releases(c.steps), c.expected) << c.what;
}

TEST(ReleaseDetector, TwoReleasesInOneRoundTryCallApplicationsFirst) {
    using R = std::vector<std::pair<std::chrono::seconds, std::string>>;
    // "aaa-recorder" sorts before "zoom", so plain key order would pick the wrong one here.
    const Microphones both{"aaa-recorder", "zoom"};
    // Both used long enough: the call application is observed, the other release dropped.
    EXPECT_EQ(releases(rounds(0s, 70s, both) + rounds(72s, 100s, {})), (R{{82s, "zoom"}}));
    // The call application too briefly used: the next in order (by key) is tried.
    EXPECT_EQ(releases(rounds(0s, 62s, {"aaa-recorder"}) + rounds(64s, 70s, {"aaa-recorder", "zoom"}) +
                       rounds(72s, 100s, {})),
              (R{{82s, "aaa-recorder"}}));
    // Two call applications: byte order.
    EXPECT_EQ(releases(rounds(0s, 20s, {"zoom", "slack"}) + rounds(22s, 40s, {})), (R{{32s, "slack"}}));
}

// The room's seconds are held between 15 and 300, so even 0 leaves time to answer.
TEST(RoomDeadline, ClampsTheRoomsDeadline) {
    EXPECT_EQ(end_watch::room_deadline(5), 15s);
    EXPECT_EQ(end_watch::room_deadline(0), 15s);
    EXPECT_EQ(end_watch::room_deadline(60), 60s);
    EXPECT_EQ(end_watch::room_deadline(300), 300s);
    EXPECT_EQ(end_watch::room_deadline(1000), 300s);
}

} // namespace
} // namespace zel::call
