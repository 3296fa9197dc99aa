// The meeting page's question thread in the real GTK window on a private X server, against the
// fake backend's AI routes: a quick prompt's answer arrives and renders as Markdown in WebKit,
// and a screenshot is kept beside Chromium's.
#include "signed_in_window.hpp"

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "fake_backend/ai_routes.hpp"
#include "fake_backend/fake_backend.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace zel::test {
namespace {

class GtkQuestions : public SignedInWindow {};

TEST_F(GtkQuestions, AQuickPromptsAnswerRendersInTheWindow) {
    fake::install_ai_routes(backend, 20ms);
    start();
    if (HasFatalFailure()) return;
    auto& tap = *desktop->tap;

    // A meeting with a transcript, on the home's list.
    domain::Meeting meeting;
    meeting.id = "gtk-perguntas";
    meeting.title = "Perguntas na janela";
    meeting.started_at_ms = desktop->app.clock().now_ms();
    ASSERT_TRUE(store().insert_meeting(meeting));
    ASSERT_TRUE(store().append_segment(meeting.id, domain::SpeakerSource::Them, 1000, "O prazo fica para março.", std::nullopt));
    desktop->app.emit_json("meetings:changed", nullptr);

    auto click_text = [&](const std::string& selector, const std::string& text) {
        return page_says("(function () { var e = Array.from(document.querySelectorAll('" + selector +
                         "')).find(function (n) { return n.textContent.trim() === '" + text +
                         "'; }); if (!e) return false; e.click(); return true; })()");
    };
    ASSERT_TRUE(eventually([&] { return click_text("*", meeting.title) == "true"; }, 20s));
    ASSERT_TRUE(eventually([&] {
        return page_says("document.querySelector('[data-testid=\"pagina-reuniao\"]') !== null") == "true";
    }));

    // The question bar, then a quick prompt.
    page_says("(function () { document.querySelector('input[placeholder=\"Ask anything\"], input[placeholder=\"Pergunte qualquer coisa\"]').focus(); return true; })()");
    ASSERT_TRUE(eventually([&] { return click_text("button", "Write tldr") == "true" || click_text("button", "Resumo curto") == "true"; }));
    ASSERT_TRUE(eventually([&] { return tap.payload_of("ask:done").has_value(); }));
    EXPECT_TRUE(eventually([&] {
        return page_says("document.querySelector('[data-testid=\"painel-perguntas\"] blockquote') !== null && "
                         "document.querySelector('[data-testid=\"resposta-em-curso\"]') === null") == "true";
    }));
    EXPECT_TRUE(screenshot(*shell, "main", artifacts_dir() / "gtk-ask.png"));
    EXPECT_EQ(store().list_messages(meeting.id).value().size(), 2u);
}

// A page script: follows `event` on a channel of its own, keeps for each frame its arrival time
// less the write time at the start of its text ("t=<µs>;"), and, once listening, sends `first`.
// It replaces the previous round's collector, so an earlier round neither counts nor sends again.
std::string collector(const std::string& event, const std::string& first) {
    return R"JS((function () {
  var s = window.__ZEL_SHELL__;
  var now = function () { return Math.round((performance.timeOrigin + performance.now()) * 1000); };
  if (window.__bench) window.__bench.stop();
  var b = window.__bench = {times: [], arrivals: []};
  b.stop = s.subscribe(function (text) {
    var m = JSON.parse(text);
    if (m.id === 990001) { )JS" + first + R"JS( return; }
    if (m.event !== ")JS" + event + R"JS(") return;
    var at = now(), t = /^t=(\d+);/.exec(m.payload.text);
    if (t) { b.times.push(at - Number(t[1])); b.arrivals.push(at); }
  });
  s.send(JSON.stringify({id: 990001, cmd: "plugin:event|listen", args: {event: ")JS" + event + R"JS("}}));
})())JS";
}

// "count,deliveredPerS,p50ms,p99ms" of what the collector kept.
constexpr const char* collected = R"JS((function () {
  var b = window.__bench, d = b.times.slice().sort(function (x, y) { return x - y; });
  var q = function (p) { return (d[Math.min(d.length - 1, Math.floor(p * d.length))] / 1000).toFixed(2); };
  var span = (b.arrivals[b.arrivals.length - 1] - b.arrivals[0]) / 1e6;
  return [d.length, Math.round((d.length - 1) / span), q(0.5), q(0.99)].join(",");
})())JS";

// The AI streaming path measured in the GTK window (a benchmark, run on demand with
// ZEL_BENCH_GTK=1; it asserts nothing about speed): deltas written by the fake backend at 100,
// 1,000 and 5,000 a second reach a page handler in WebKit; beside them, the same number of
// events the page sends itself (the plain event path).
TEST_F(GtkQuestions, StreamingRatesInTheWindow) {
    if (!std::getenv("ZEL_BENCH_GTK")) GTEST_SKIP() << "a benchmark: ZEL_BENCH_GTK=1 runs it";
    start();
    if (HasFatalFailure()) return;
    domain::Meeting meeting;
    meeting.id = "gtk-bench";
    meeting.title = "Benchmark";
    ASSERT_TRUE(store().insert_meeting(meeting));
    auto stamp = [] {
        return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    };
    for (int rate : {100, 1000, 5000}) {
        const int count = rate * 3;
        auto body = std::make_shared<fake::LiveBody>();
        backend.once("POST", "/api/v1/meetings/ask", fake::Reply::live_body(body));
        std::thread writer([&] {
            while (!body->started()) std::this_thread::sleep_for(1ms);
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * i / rate));
                auto text = "t=" + stamp() + ";";
                text.append(20 + i % 21 > int(text.size()) ? 20 + i % 21 - text.size() : 0, 'x');
                body->send(fake::sse({{"type", "delta"}, {"text", text}}));
            }
            body->send(fake::sse({{"type", "done"}, {"text", ""}}));
            body->end();
        });
        shell->run_script("main", collector("ask:delta", R"(s.send(JSON.stringify({id: 990002, cmd: "ask_meeting", args: {meetingId: "gtk-bench", question: "bench"}}));)"));
        writer.join();
        std::string got;
        ASSERT_TRUE(eventually([&] { return (got = page_says("window.__bench.times.length")) == std::to_string(count); }, 120s)) << got;
        std::printf("GTK fake → core → page, %d/s: count,delivered/s,p50 ms,p99 ms = %s\n", rate, page_says(collected).c_str());

        // The plain event path: the page sends itself the same number of events at the same rate.
        shell->run_script("main", collector("bench:echo", R"JS(var sent = 0, t0 = performance.now(); var pump = function () {
      var due = Math.min()JS" + std::to_string(count) + R"JS(, Math.floor((performance.now() - t0) * )JS" + std::to_string(rate) + R"JS( / 1000) + 1);
      for (; sent < due; sent++) s.send(JSON.stringify({id: 991000 + sent, cmd: "plugin:event|emit", args: {event: "bench:echo", payload: {text: ("t=" + now() + ";" + "x".repeat(20)).slice(0, 20 + sent % 21)}}}));
      if (sent < )JS" + std::to_string(count) + R"JS() setTimeout(pump, 1); }; pump();)JS"));
        ASSERT_TRUE(eventually([&] { return page_says("window.__bench.times.length") == std::to_string(count); }, 120s));
        std::printf("GTK page → core → page (echo), %d/s: count,delivered/s,p50 ms,p99 ms = %s\n", rate, page_says(collected).c_str());
    }
}

} // namespace
} // namespace zel::test
