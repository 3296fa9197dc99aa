#pragma once
// Each test's own application: a virtual clock that moves only when the test moves it, a sink
// that keeps every event, a scripted sound layer (for suites that link the audio module), and
// `settle()`, which runs until nothing in the application is ready. Tests wait with `settle()`
// (or for a condition the outside world makes true), never with a sleep, so a loaded machine
// passes exactly as an idle one. The application ends in order (tasks drained, threads joined)
// when the fixture goes, or earlier with `end()`.
//
//   class Heartbeat : public test::AppFixture {};
//   TEST_F(Heartbeat, …) {
//       start_something(app);
//       advance(1499ms);               // the clock moves, then everything it woke has run
//       EXPECT_EQ(posts(), 0u);        // nothing more can happen without the clock
//   }
#include "lib/app_handle.hpp"
#include "lib/clock.hpp"
#include "lib/events.hpp"
#include "lib/runtime.hpp"
#include "support/run.hpp"

#if __has_include("audio/fake_host.hpp")
#include "audio/device.hpp"
#include "audio/fake_host.hpp"
#define ZEL_TEST_APP_SOUND 1
#endif

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

namespace zel::test {

struct TestAppOptions {
    // A virtual clock starting at this wall time; without one, the machine's clock.
    bool virtual_clock = true;
    std::int64_t start_ms = 1'800'000'000'000;
    // The features' options (lib::feature_options), as the application is made with them.
    std::vector<lib::FeatureOptions> features;
};

class TestApp {
public:
    explicit TestApp(TestAppOptions options = {})
        : clock(options.virtual_clock ? std::make_shared<lib::ManualClock>(options.start_ms) : nullptr),
          events(std::make_shared<lib::RecordingSink>()),
          app(lib::AppHandle::create(lib::AppOptions{.clock = clock, .features = std::move(options.features)})) {
        app.set_event_sink(events);
#ifdef ZEL_TEST_APP_SOUND
        audio::set_host(app, sound);
#endif
    }
    ~TestApp() { end(); }
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    // Runs until the application's queue, its blocking work and its due timers have nothing
    // ready (a failure when that does not come within the hang limit: something keeps itself
    // busy).
    void settle() { EXPECT_TRUE(app.settle(hang_limit(std::chrono::seconds(60)))) << "the application never settled"; }

    // Moves the virtual clock, then settles: whatever was due has run.
    void advance(std::chrono::milliseconds by) {
        settle();
        clock->advance(by);
        settle();
    }

    // Starts a coroutine on the application; its result arrives in the future.
    template <class T>
    std::future<T> start(boost::asio::awaitable<T> task) {
        return test::start(app, std::move(task));
    }
    // Runs a coroutine on the application and waits for its result.
    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return test::run(app, std::move(task));
    }

    // How many events of that name were sent so far.
    std::size_t sent(std::string_view event) const { return events->count(event); }

    // The orderly end, once: the root cancellation, the tasks drained, every thread joined.
    void end() { app.shutdown(); }

    std::shared_ptr<lib::ManualClock> clock; // null on the machine's clock
    std::shared_ptr<lib::RecordingSink> events;
#ifdef ZEL_TEST_APP_SOUND
    std::shared_ptr<audio::FakeHost> sound = audio::FakeHost::make();
#endif
    lib::AppHandle app = lib::AppHandle::create();
};

// The same as a GoogleTest fixture.
class AppFixture : public ::testing::Test, public TestApp {
protected:
    explicit AppFixture(TestAppOptions options = {}) : TestApp(std::move(options)) {}
};

} // namespace zel::test
