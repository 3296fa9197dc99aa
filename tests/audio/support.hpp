#pragma once
// The audio tests' set-up: the test's application with its scripted device layer, its
// virtual clock that the channel threads sleep on, and the events they send.
#include "audio/capture.hpp"
#include "audio/events.hpp"
#include "audio/fake_host.hpp"
#include "domain/json/strict.hpp"
#include "support/app.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zel::test {

using namespace std::chrono_literals;

class AudioFixture : public AppFixture {
protected:
    void SetUp() override {
        host->add({.local_id = "mic", .name = "Microfone", .description = "Microfone embutido", .input = true});
        host->add({.local_id = "headset", .name = "Headset", .input = true, .output = true});
        host->add({.local_id = "speakers",
                   .name = "Alto-falantes",
                   .output = true,
                   .format = audio::StreamFormat{48'000, 2, audio::SampleFormat::F32, "f32"}});
        host->set_default_input("mic");
        host->set_default_output("speakers");
    }

    void TearDown() override { EXPECT_TRUE(channels_end()); }

    // Moves the clock tick by tick until the channels whose handles were dropped have seen
    // their stop flags (they look once per tick) and ended, leaving `left` running.
    bool channels_end(int left = 0) {
        for (int i = 0; i < 100 && running() != left; ++i) advance(80ms);
        return running() == left;
    }
    int running() const { return audio::running_channels(app); }

    // One 80 ms tick: the clock moves and the channels' tick is done.
    void tick(int count = 1) {
        for (int i = 0; i < count; ++i) advance(80ms);
    }

    struct LevelEvent {
        std::string channel;
        double level;
        std::uint32_t silent_ms;
    };
    std::vector<LevelEvent> levels() const {
        std::vector<LevelEvent> out;
        for (const auto& e : events->sent()) {
            if (e.event != audio::level_event.name) continue;
            auto v = json::parse(e.payload).value();
            out.push_back({v["channel"].get<std::string>(), v["level"].get<double>(), v["silentMs"].get<std::uint32_t>()});
        }
        return out;
    }
    std::vector<json::Value> downs() const {
        std::vector<json::Value> out;
        for (const auto& e : events->sent())
            if (e.event == audio::channel_down_event.name) out.push_back(json::parse(e.payload).value());
        return out;
    }

    std::shared_ptr<audio::FakeHost> host = sound; // the application's sound layer
};

} // namespace zel::test
