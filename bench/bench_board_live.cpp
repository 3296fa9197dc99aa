// Document updates of a board's live room relayed to the listening windows: a fake room on
// loopback sends 2,000 "note" messages as fast as its socket takes them, and the core turns
// each into a "board:update" event for the windows (here a sink that notes when each
// arrives). Counters: updates per second through the whole burst and the delivery time of each
// (from the room's send to the event), p50/p99/max; beside the shared note's same path (the
// same room socket read by the meeting note's listener, each message a "live:note" event).
#include "backend/http.hpp"
#include "fake_backend/fake_backend.hpp"
#include "fake_backend/fake_room.hpp"
#include "lib/app_handle.hpp"
#include "lib/events.hpp"
#include "shared_note/shared_note.hpp"
#include "boards/live.hpp"
#include "stt/stt.hpp"
#include "support/run.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using namespace zel;
using Clock = std::chrono::steady_clock;

constexpr std::size_t burst = 2000;

// When each numbered update reached the windows.
class TimedSink final : public lib::EventSink {
public:
    explicit TimedSink(std::string event) : event_(std::move(event)), arrived_(burst) {}
    void emit(std::string_view event, const lib::Json& payload) override {
        if (event != event_) return;
        auto update = payload.at("update").get<std::string>();
        auto n = std::stoul(update.substr(2, update.find(';') - 2));
        if (n < arrived_.size()) arrived_[n] = Clock::now();
        std::lock_guard lock(mutex_);
        if (++count_ == burst) done_.notify_all();
    }
    void emit_to(std::string_view, std::string_view event, const lib::Json& payload) override { emit(event, payload); }
    bool wait_all() {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, std::chrono::seconds(60), [&] { return count_ == burst; });
    }
    void reset() {
        std::lock_guard lock(mutex_);
        count_ = 0;
    }
    std::vector<Clock::time_point>& arrived() { return arrived_; }

private:
    std::string event_;
    std::vector<Clock::time_point> arrived_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t count_ = 0;
};

void relay(benchmark::State& state, bool board) {
    backend::set_loopback_http_allowed(true);
    fake::FakeBackend fake;
    fake::RoomScript script;
    script.ready = R"({"type":"ready"})";
    auto room = fake.open_room(script);
    lib::AppHandle app = lib::AppHandle::create();
    auto sink = std::make_shared<TimedSink>(board ? "board:update" : "live:note");
    app.set_event_sink(sink);
    auto conn = test::run(app, stt::connect_zel(room->url(), room->token(), false));
    if (!conn) {
        state.SkipWithError("a sala não abriu");
        return;
    }
    if (board) boards::listen(app, "b1", 1, std::move(conn->events));
    else shared_note::listen_to_room(app, "m1", std::move(conn->events), 1);
    room->wait_for([&] { return room->open_connections() == 1; });

    const std::string padding(160, 'A'); // a typical small edit's update, base64
    std::vector<double> latencies_us;
    double seconds = 0;
    for (auto _ : state) {
        sink->reset();
        std::vector<Clock::time_point> sent(burst);
        auto t0 = Clock::now();
        for (std::size_t i = 0; i < burst; ++i) {
            sent[i] = Clock::now();
            room->send(nlohmann::ordered_json{{"type", "note"}, {"update", "n=" + std::to_string(i) + ";" + padding}}.dump());
        }
        if (!sink->wait_all()) {
            state.SkipWithError("nem todas as atualizações chegaram");
            break;
        }
        auto& arrived = sink->arrived();
        seconds += std::chrono::duration<double>(*std::max_element(arrived.begin(), arrived.end()) - t0).count();
        for (std::size_t i = 0; i < burst; ++i) latencies_us.push_back(std::chrono::duration<double, std::micro>(arrived[i] - sent[i]).count());
    }
    std::sort(latencies_us.begin(), latencies_us.end());
    auto at = [&](double p) { return latencies_us.empty() ? 0.0 : latencies_us[std::min(latencies_us.size() - 1, static_cast<std::size_t>(p * latencies_us.size()))]; };
    state.counters["updates_per_s"] = seconds > 0 ? static_cast<double>(burst * state.iterations()) / seconds : 0;
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = latencies_us.empty() ? 0 : latencies_us.back();
    conn->audio.reset();
    conn->text.reset();
    app.shutdown();
}

void BM_BoardUpdatesToTheWindows(benchmark::State& state) { relay(state, true); }
BENCHMARK(BM_BoardUpdatesToTheWindows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Baseline: the shared note's listener on the same socket and burst.
void BM_SharedNoteUpdatesToTheWindows(benchmark::State& state) { relay(state, false); }
BENCHMARK(BM_SharedNoteUpdatesToTheWindows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
