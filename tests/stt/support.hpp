#pragma once
// Shared set-up of the socket tests: the test's application on the machine's clock (a test
// that needs the virtual one makes an application of its own), a fake backend with its rooms,
// loopback ws:// allowed.
#include "backend/http.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/fake_room.hpp"
#include "stt/stt.hpp"
#include "support/app.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace zel::test {

using namespace std::chrono_literals;

// Runs a coroutine on `t` and waits for its result; a task that does not end within 60 s (times
// the hang scale: support/hang_limit.hpp) fails the test and stops the program (a connection
// that hangs would hold the whole run).
template <class T>
T finish(TestApp& t, boost::asio::awaitable<T> task) {
    auto f = t.start(std::move(task));
    if (f.wait_for(hang_limit(60s)) != std::future_status::ready) {
        ADD_FAILURE() << "a task did not end";
        std::abort();
    }
    return f.get();
}

// The next event, or nothing when the queue ended (or none came within `limit`: a failure).
inline std::optional<stt::SttEvent> next_event(stt::EventReceiver& events, std::chrono::milliseconds limit = 10s) {
    auto until = std::chrono::steady_clock::now() + hang_limit(limit);
    for (;;) {
        if (auto e = events.try_receive()) return e;
        if (events.finished()) return std::nullopt;
        if (std::chrono::steady_clock::now() >= until) {
            ADD_FAILURE() << "no event came";
            return std::nullopt;
        }
        std::this_thread::sleep_for(1ms);
    }
}

// Every event up to the end of the queue.
inline std::vector<stt::SttEvent> events_to_end(stt::EventReceiver& events) {
    std::vector<stt::SttEvent> out;
    while (auto e = next_event(events)) out.push_back(std::move(*e));
    return out;
}

class RoomTest : public AppFixture {
protected:
    RoomTest() : AppFixture({.virtual_clock = false}) {}
    void SetUp() override {
        backend::set_loopback_http_allowed(true);
        fake = std::make_unique<fake::FakeBackend>();
    }
    void TearDown() override {
        end();
        fake.reset();
    }

    template <class T>
    T finish(boost::asio::awaitable<T> task) {
        return test::finish(*this, std::move(task));
    }
    stt::ConnectResult connect(const fake::FakeRoom& room, bool audio = true) {
        return finish(stt::connect_zel(room.url(), room.token(), audio));
    }

    std::unique_ptr<fake::FakeBackend> fake;
};

} // namespace zel::test
