#pragma once
// The call tests' set-up: an application with the call states, the scripted device layer
// (its microphone users set by the test), a virtual clock and the events sent.
#include "audio/fake_host.hpp"
#include "call/comeco.hpp"
#include "call/fim.hpp"
#include "domain/json/strict.hpp"
#include "lib/channel.hpp"
#include "lib/clock.hpp"
#include "lib/events.hpp"
#include "meetings/open_rooms.hpp"
#include "support/globals.hpp"
#include "support/run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zel::test {

using namespace std::chrono_literals;

class CallFixture : public ::testing::Test, protected ClockAndEvents, protected FakeDevices {
protected:
    void SetUp() override {
        app.states().emplace<call::comeco::CallsSoltas>();
        app.states().emplace<call::fim::FimDaCall>();
    }

    void TearDown() override { recording.reset(); }

    // A recording of `meeting` runs: its room socket is registered with a text queue the test
    // reads, and its stop function counts.
    void record(const std::string& meeting = "m1") {
        auto [tx, rx] = lib::channel<std::string>(8);
        room_messages = std::move(rx);
        recording.emplace(meetings::open_rooms(app).open(meetings::Holder::Recording, meeting, tx, [this] {
            recording.reset();
            ++stops;
        }));
    }

    // The payloads of one event, in order (null payloads included).
    std::vector<json::Value> sent(std::string_view name) const {
        std::vector<json::Value> out;
        for (const auto& e : events->sent())
            if (e.event == name) out.push_back(json::parse(e.payload).value());
        return out;
    }

    lib::AppHandle app;
    std::optional<meetings::OpenRooms::Entry> recording;
    lib::Receiver<std::string> room_messages;
    std::atomic<int> stops{0};
};

} // namespace zel::test
