// The microphone scan against a real (private) PulseAudio server: a copy of the recorder
// named like a call client, recording from the test's microphone, is seen under that name
// (our own capture is not), and the call watcher announces it.
#include "audio/pulse.hpp"
#include "call/start_watch.hpp"
#include "call/microphones.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/events.hpp"
#include "lib/runtime.hpp"
#include "support/pulse_server.hpp"
#include "support/app.hpp"
#include "support/skip_outside_ci.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>

namespace zel::test {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<PulseServer> server;
std::string skip_reason;

class CallsOnPulse : public AppFixture {
protected:
    static void SetUpTestSuite() {
        server = PulseServer::start(skip_reason);
        if (!server && PulseServer::installed()) FAIL() << skip_reason;
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (!server) ZEL_SKIP_OUTSIDE_CI() << skip_reason;
        audio::set_host(app, audio::make_pulse_host());
    }
    void TearDown() override {
        end();
        if (client > 0) {
            ::kill(client, SIGTERM);
            PulseServer::wait(client);
        }
    }

    // The recorder under a call client's name (a copy: the server learns the name of the
    // running binary), recording from the microphone.
    void start_call_client(const std::string& name) {
        auto copy = server->dir() / name;
        std::filesystem::copy_file("/usr/bin/pacat", copy, std::filesystem::copy_options::overwrite_existing);
        client = server->spawn({copy.string(), "--record", "--device=micsrc", "--rate=8000", "--channels=1",
                                "--file-format=wav", (server->dir() / (name + ".wav")).string()});
        ASSERT_GT(client, 0);
    }

    std::vector<std::string> users() {
        auto scan = call::microphone_users(app);
        if (!scan) return {};
        return {scan->begin(), scan->end()};
    }

    pid_t client = -1;
};

TEST_F(CallsOnPulse, TheScanNamesTheProgramHoldingTheMicrophoneButNotUs) {
    // Our own capture of the microphone is never listed.
    auto host = audio::host(app);
    auto mic = host->default_input();
    ASSERT_TRUE(mic);
    auto format = host->default_format(*mic);
    ASSERT_TRUE(format);
    auto stream = host->build_input_stream(*mic, *format, [](const void*, std::size_t) {}, [](const std::string&) {});
    ASSERT_TRUE(stream) << stream.error();
    ASSERT_TRUE((*stream)->play());
    auto scan = call::microphone_users(app);
    ASSERT_TRUE(scan) << scan.error();
    EXPECT_TRUE(scan->empty());

    start_call_client("teams-for-linux");
    ASSERT_TRUE(eventually([&] { return users() == std::vector<std::string>{"teams-for-linux"}; }, 10s))
        << "users: " << (users().empty() ? std::string("none") : users().front());
    ::kill(client, SIGTERM);
    PulseServer::wait(client);
    client = -1;
    EXPECT_TRUE(eventually([&] { return users().empty(); }, 10s));
}

TEST_F(CallsOnPulse, TheWatcherAnnouncesTheCall) {
    app.states().emplace<call::start_watch::Announcement>();

    start_call_client("zoom");
    ASSERT_TRUE(eventually([&] { return !users().empty(); }, 10s));
    // Started as at start-up; its rounds run on the virtual clock, its scans on the server.
    app.spawn([app = app] { return call::start_watch::watch(app); });
    for (int round = 0; round < 9 && events->count("call:ongoing") == 0; ++round) advance(2s);
    ASSERT_EQ(events->count("call:ongoing"), 1u);
    auto payload = json::parse(events->sent().back().payload).value();
    EXPECT_EQ(payload["app"], "Zoom");
    EXPECT_EQ(payload["appId"], "zoom");
    EXPECT_TRUE(payload["titulo"].is_null());

    // The client stops: the announcement is withdrawn at the next round.
    ::kill(client, SIGTERM);
    PulseServer::wait(client);
    client = -1;
    ASSERT_TRUE(eventually([&] { return users().empty(); }, 10s));
    advance(2s);
    ASSERT_EQ(events->count("call:ongoing"), 2u);
    EXPECT_EQ(events->sent().back().payload, "null");
}

} // namespace
} // namespace zel::test
