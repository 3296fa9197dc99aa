#pragma once
// The audio tests' set-up: the scripted device layer, a virtual clock that the channel
// threads sleep on, and the events they send.
#include "audio/capture.hpp"
#include "audio/events.hpp"
#include "audio/fake_host.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/events.hpp"
#include "lib/runtime.hpp"
#include "support/globals.hpp"
#include "support/run.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zel::test {

using namespace std::chrono_literals;

class AudioFixture : public ::testing::Test, protected ClockAndEvents, protected FakeDevices {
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

    void TearDown() override {
        EXPECT_TRUE(channels_end());
    }

    // Moves the clock tick by tick until the channels whose handles were dropped have seen
    // their stop flags (they look once per tick) and ended, leaving `left` running.
    bool channels_end(int left = 0) {
        return eventually([&] {
            if (audio::running_channels() == left) return true;
            clock->advance(80ms);
            return false;
        });
    }

    // Waits until every running channel sleeps on the virtual clock (or has ended).
    void settle(std::size_t sleepers = 1) {
        ASSERT_TRUE(eventually([&] { return clock->pending() >= sleepers || audio::running_channels() == 0; }));
    }
    // One 80 ms tick: the channel sleeps, the clock moves, the channel's tick is done.
    void tick(int count = 1, std::size_t sleepers = 1) {
        for (int i = 0; i < count; ++i) {
            settle(sleepers);
            clock->advance(80ms);
            settle(sleepers);
        }
    }
    void advance(std::chrono::milliseconds by, std::size_t sleepers = 1) {
        settle(sleepers);
        clock->advance(by);
        settle(sleepers);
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

    lib::AppHandle app;
};

} // namespace zel::test
