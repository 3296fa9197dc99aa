#pragma once
// The process-wide pieces a test replaces, put in place when a fixture is made and taken back
// when it is destroyed (after its members, so nothing still running at tear-down meets the
// system clock or a missing sink):
//
//   class MyFixture : public ::testing::Test, protected ClockAndEvents, protected FakeDevices {};
//
//   ClockAndEvents  a manual clock (`clock`) and a recording event sink (`events`)
//   FakeDevices     the scripted device layer (`host`); for tests that link the audio module
#include "audio/fake_host.hpp"
#include "lib/clock.hpp"
#include "lib/events.hpp"

#include <cstdint>
#include <memory>

namespace zel::test {

class ClockAndEvents {
public:
    explicit ClockAndEvents(std::int64_t start_ms = 1'700'000'000'000)
        : clock(std::make_shared<lib::ManualClock>(start_ms)) {
        lib::set_clock(clock);
        lib::set_event_sink(events);
    }
    ~ClockAndEvents() {
        lib::set_event_sink(nullptr);
        lib::set_clock(nullptr);
    }
    ClockAndEvents(const ClockAndEvents&) = delete;
    ClockAndEvents& operator=(const ClockAndEvents&) = delete;

    // A fresh clock at `start_ms` in place of the current one (no sleep left over).
    void restart_clock(std::int64_t start_ms = 1'700'000'000'000) {
        clock = std::make_shared<lib::ManualClock>(start_ms);
        lib::set_clock(clock);
    }

    std::shared_ptr<lib::ManualClock> clock;
    std::shared_ptr<lib::RecordingSink> events = std::make_shared<lib::RecordingSink>();
};

class FakeDevices {
public:
    FakeDevices() { audio::set_host(host); }
    ~FakeDevices() { audio::set_host(nullptr); }
    FakeDevices(const FakeDevices&) = delete;
    FakeDevices& operator=(const FakeDevices&) = delete;

    std::shared_ptr<audio::FakeHost> host = audio::FakeHost::make();
};

} // namespace zel::test
