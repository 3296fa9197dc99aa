#pragma once
// The recording tests' set-up: the live-room fixture (fake backend with its rooms, a signed-in
// user with a store, the virtual clock, the recorded events and log lines), a microphone and
// speakers on the fake device layer, and the recording's slot.
#include "audio/capture.hpp"
#include "audio/monitor.hpp"
#include "dispatch/support.hpp"
#include "live/support.hpp"
#include "transcription/recording.hpp"

namespace zel::test {

// The state of no recording, as the interface receives it.
inline constexpr const char* idle_json = R"({"recording":false,"meetingId":null,"clockOriginMs":null,"systemAudio":false})";

class RecordingFixture : public LiveFixture {
protected:
    void SetUp() override {
        LiveFixture::SetUp();
        sound->add({.local_id = "mic", .name = "Microfone", .input = true});
        sound->add({.local_id = "speakers", .name = "Alto-falantes", .output = true});
        sound->set_default_input("mic");
        sound->set_default_output("speakers");
        app.states().emplace<transcription::Live>();
        app.manage(std::make_shared<audio::AudioMonitor>());
    }
    void TearDown() override {
        (void)transcription::stop(app);
        EXPECT_TRUE(channels_end());
        LiveFixture::TearDown();
    }

    // Moves the clock tick by tick until the capture channels have seen their stop flags.
    bool channels_end() {
        for (int i = 0; i < 100 && audio::running_channels(app) != 0; ++i) advance(80ms);
        return audio::running_channels(app) == 0;
    }

    // Starts a recording on the runtime (the test moves the clock while it runs).
    std::future<zel::Result<transcription::LiveState, transcription::LiveError>>
    start_recording(const std::string& meeting_id, std::optional<std::string> language = std::nullopt) {
        return start(transcription::start(app, meeting_id, std::move(language)));
    }
    zel::Result<transcription::LiveState, transcription::LiveError>
    record(const std::string& meeting_id, std::optional<std::string> language = std::nullopt) {
        return run(transcription::start(app, meeting_id, std::move(language)));
    }

    // Moves the clock in steps of 100 ms until the start has answered (its attempts wait on
    // the room's socket between the steps).
    template <class T>
    bool settles(std::future<T>& pending) {
        return eventually(
            [&] {
                if (pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
                advance(100ms);
                return false;
            },
            60s);
    }

    // The socket of the room that the meeting's recording joined.
    std::shared_ptr<fake::FakeRoom> room_of(const std::string& meeting_id) {
        auto room_id = store->live_room(meeting_id);
        if (!room_id || !*room_id) return nullptr;
        return live->socket(**room_id);
    }

    std::vector<std::string> names_of_events() const {
        std::vector<std::string> out;
        for (const auto& e : events->sent()) out.push_back(e.event);
        return out;
    }
};

} // namespace zel::test
