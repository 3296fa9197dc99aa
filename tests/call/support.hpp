#pragma once
// The call tests' set-up: the test's application with the call states, its scripted device
// layer (its microphone users set by the test), its virtual clock and the events sent.
#include "audio/fake_host.hpp"
#include "call/start_watch.hpp"
#include "call/end_watch.hpp"
#include "domain/json/strict.hpp"
#include "lib/channel.hpp"
#include "meetings/base/open_rooms.hpp"
#include "support/app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zel::test {

using namespace std::chrono_literals;

class CallFixture : public AppFixture {
protected:
    void SetUp() override {
        app.states().emplace<call::start_watch::Announcement>();
        app.states().emplace<call::end_watch::EndWatch>();
    }

    void TearDown() override {
        end();
        recording.reset();
    }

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
    std::vector<json::Value> payloads(std::string_view name) const {
        std::vector<json::Value> out;
        for (const auto& e : events->sent())
            if (e.event == name) out.push_back(json::parse(e.payload).value());
        return out;
    }

    std::shared_ptr<audio::FakeHost> host = sound; // the application's sound layer
    std::optional<meetings::OpenRooms::Entry> recording;
    lib::Receiver<std::string> room_messages;
    std::atomic<int> stops{0};
};

} // namespace zel::test
