// Typing in the real GTK window: keys typed through a private X server (xdotool, one every
// 60 ms, as a quick typist) into a notebook note of about 300 KB, beside the same keys typed
// into a plain textarea in the same window. The page notes when each key's character arrived;
// reported per case: how far behind the text was when the typing ended (the last key's
// arrival after xdotool finished) and each key's delay after it was sent (median and worst),
// and, in the note, the editor's own script time per key.
// The two cases take turns, so that neither gets the warm-up alone.
//
//   window_typing [rounds (3)] [keys (80)] [note KB (300)] [delay ms (60)]
//
// Run it on a release build (`cmake --build --preset release --target window_typing`).
#include "shell/desktop.hpp"
#include "shell/program.hpp"

#include "fake_backend/fake_backend.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace zel;
using namespace std::chrono_literals;

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The page's script that makes a note of `kb` KB (headings, lists, tasks, quotes, links,
// tables, code and plain paragraphs, as people write) and sets `window.__benchNote` to its id once it is saved.
std::string make_note_script(int kb) {
    return R"JS((function () {
  var s = window.__ZEL_SHELL__, parts = [], length = 0;
  for (var i = 0; length < )JS" +
           std::to_string(kb * 1024) + R"JS(; i++) {
    var section = ["## Assunto " + i, "",
      "Conversamos sobre o **orçamento " + i + "** e o _prazo_ da entrega; ver [a proposta](https://example.test/p/" + i + ") e `item-" + i + "`.",
      "", "- [ ] revisar o contrato " + i, "- [x] enviar a ata " + i, "1. passo um", "2. passo dois", "",
      "> Uma fala importante da reunião, anotada para depois. Uma fala importante da reunião.", "",
      "Um parágrafo comum que segue a conversa e registra o que cada pessoa disse sobre o tema " + i + ".", ""]
      .concat(i % 5 === 0 ? ["| Nome | Papel | Prazo |", "| --- | --- | --- |", "| Ana | **dona** | dia " + i + " |", ""] : [])
      .concat(i % 7 === 0 ? ["```ts", "const total" + i + " = soma(itens);", "```", ""] : []).join("\n");
    parts.push(section);
    length += section.length + 1;
  }
  var body = parts.join("\n");
  s.subscribe(function (text) {
    var m = JSON.parse(text);
    if (m.id === 9501) s.send(JSON.stringify({id: 9502, cmd: "notebook_save_body", args: {id: m.ok, body: body}}));
    if (m.id === 9502) window.__benchNote = true;
  });
  s.send(JSON.stringify({id: 9501, cmd: "notebook_create_note", args: {folderId: null, title: "Digitação"}}));
})())JS";
}

// The length of the text each case types into.
constexpr const char* note_length = R"JS((function () {
  var el = document.querySelector('[data-testid="pagina-da-nota"] .cm-content');
  var view = el && (el.cmTile || el.cmView).view;
  return view ? view.state.doc.length : -1;
}))JS";
constexpr const char* plain_length = R"JS((function () {
  var el = document.getElementById("bench-plain");
  return el ? el.value.length : -1;
}))JS";

// Watches `length` on every frame and keeps when it grew: [time, length] pairs, until `keys`
// more characters are there.
std::string arm_script(const char* length, int keys) {
    return std::string("(function () { var length = ") + length + R"JS(; var start = length();
  var w = window.__benchWatch = {start: start, target: start + )JS" +
           std::to_string(keys) + R"JS(, seen: [], done: false, last: start, script: 0};
  // The editor's own work on each change (its transaction filters, state and view updates).
  var el = document.querySelector('[data-testid="pagina-da-nota"] .cm-content');
  var view = el && (el.cmTile || el.cmView).view;
  if (view && !view.__benchDispatch) {
    var dispatch = view.dispatch;
    view.__benchDispatch = true;
    view.dispatch = function () {
      var t0 = performance.now();
      try { return dispatch.apply(this, arguments); } finally { if (window.__benchWatch) window.__benchWatch.script += performance.now() - t0; }
    };
  }
  var tick = function () {
    var n = length();
    if (n !== w.last) { w.seen.push([Date.now(), n]); w.last = n; }
    if (n >= w.target) { w.done = true; return; }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})())JS";
}

struct Round {
    std::int64_t end_lag_ms = 0;     // the last key's arrival after xdotool finished
    double editor_ms_per_key = 0;    // the editor's own script per key
    std::int64_t median_key_ms = 0;  // a key's arrival after it was sent, median
    std::int64_t worst_key_ms = 0;   // and worst
    int behind_at_end = 0;           // characters not yet in the text when the typing ended
};

std::int64_t median(std::vector<std::int64_t> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    using namespace zel::test;
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    int keys = argc > 2 ? std::atoi(argv[2]) : 80;
    int kb = argc > 3 ? std::atoi(argv[3]) : 300;
    int delay = argc > 4 ? std::atoi(argv[4]) : 60;
    if (auto missing = use_private_display(true, true)) {
        std::fprintf(stderr, "cannot run: %s\n", missing->c_str());
        return 1;
    }
    auto& x = private_display();
    TempDir home;
    if (!shell::display_available()) return 1;
    fake::FakeBackend backend;
    sign_in_against(backend.url());
    DesktopApp desktop(home.path / "app.zel.desktop");
    auto* shell = desktop.shell;
    if (!shell) return 1;
    auto& tap = *desktop.tap;
    if (!sign_in_on_light_theme(*shell, tap)) {
        std::fprintf(stderr, "the main shell never showed\n");
        return 1;
    }
    shell->set_size("main", {1280, 800});
    wait_page(*shell, tap, "innerWidth + 'x' + innerHeight", "\"1280x800\"");

    shell->run_script("main", make_note_script(kb));
    if (wait_page(*shell, tap, "window.__benchNote === true", "true") != "true") {
        std::fprintf(stderr, "the note was not saved\n");
        return 1;
    }
    auto opened = wait_page(*shell, tap, std::string(R"JS((function () {
  var rail = document.querySelector('[data-testid="barra-dos-modulos"] [aria-label="Notes"], [data-testid="barra-dos-modulos"] [aria-label="Anotações"]');
  if (rail && !document.querySelector('[data-area="notes"]')) rail.click();
  var row = document.querySelector('[data-area="notes"] [data-testid="item"] button');
  if (row && !document.querySelector('[data-testid="pagina-da-nota"] .cm-content')) row.click();
  return )JS") + note_length + "() > " + std::to_string(kb * 1000) + ";})()",
                            "true");
    if (opened != "true") {
        std::fprintf(stderr, "the note never opened\n");
        return 1;
    }
    // The plain textarea, over the page's corner.
    shell->run_script("main", R"JS((function () {
  var t = document.createElement("textarea");
  t.id = "bench-plain";
  t.style.cssText = "position:fixed;right:16px;bottom:16px;width:360px;height:120px;z-index:2147483647";
  document.body.appendChild(t);
})())JS");

    // Clicks what `selector` finds until it has the focus.
    auto focus = [&](const std::string& selector, const std::string& focused) {
        static int probes = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            auto where = ask_page(*shell, tap, "probe:at-" + std::to_string(++probes), R"JS((function () {
  var r = document.querySelector(')JS" + selector + R"JS(').getBoundingClientRect();
  return Math.round(r.left + 40) + "," + Math.round(r.top + Math.min(r.height / 2, 60));
})())JS");
            auto window = shell->outer_position("main");
            if (!where || where->size() < 5 || !window) continue;
            auto text = where->substr(1, where->size() - 2);
            int px = std::stoi(text.substr(0, text.find(','))), py = std::stoi(text.substr(text.find(',') + 1));
            click_at(x.display(), int(window->x) + px, int(window->y) + py);
            if (wait_page(*shell, tap, focused, "true") == "true") return true;
        }
        return false;
    };

    std::string text;
    const std::string words = "the quick brown fox jumps over the lazy dog ";
    while (int(text.size()) < keys) text += words;
    text.resize(std::size_t(keys));

    auto run = [&](const char* length, const std::string& selector, const std::string& focused) -> std::optional<Round> {
        if (!focus(selector, focused)) return std::nullopt;
        shell->run_script("main", arm_script(length, keys));
        if (wait_page(*shell, tap, "!!window.__benchWatch && !window.__benchWatch.done", "true") != "true")
            return std::nullopt;
        std::this_thread::sleep_for(300ms); // the click's own work settles
        auto sent = now_ms();
        if (!xdotool(x.display(), {"type", "--delay", std::to_string(delay), text})) return std::nullopt;
        auto ended = now_ms();
        if (wait_page(*shell, tap, "window.__benchWatch.done", "true") != "true") return std::nullopt;
        auto seen = ask_page(*shell, tap, "probe:seen-" + std::to_string(sent),
                             "JSON.stringify({start: window.__benchWatch.start, seen: window.__benchWatch.seen, script: window.__benchWatch.script})");
        if (!seen) return std::nullopt;
        auto record = nlohmann::json::parse(nlohmann::json::parse(*seen).get<std::string>());
        int start = record["start"];
        Round r;
        std::vector<std::int64_t> per_key;
        int counted = 0;
        for (auto& pair : record["seen"]) {
            std::int64_t at = pair[0];
            int n = int(pair[1]) - start;
            // xdotool paces the keys evenly from its start to its end
            for (; counted < n && counted < keys; ++counted)
                per_key.push_back(at - (sent + (ended - sent) * std::int64_t(counted + 1) / keys));
            if (at <= ended) r.behind_at_end = keys - n;
        }
        if (record["seen"].empty()) return std::nullopt;
        r.end_lag_ms = std::int64_t(record["seen"].back()[0]) - ended;
        r.editor_ms_per_key = double(record["script"]) / keys;
        r.median_key_ms = median(per_key);
        r.worst_key_ms = per_key.empty() ? 0 : *std::max_element(per_key.begin(), per_key.end());
        if (r.end_lag_ms < 0) r.end_lag_ms = 0;
        return r;
    };

    std::printf("%d keys at %d ms a key; a %d KB note beside a plain textarea in the same window\n", keys, delay, kb);
    std::printf("%-9s %5s %12s %14s %14s %14s %16s\n", "case", "round", "end lag ms", "behind at end", "key median ms",
                "key worst ms", "editor ms/key");
    std::vector<std::int64_t> lags[2];
    for (int round = 1; round <= rounds; ++round) {
        for (int which = 0; which < 2; ++which) {
            bool note = which == 1;
            auto r = note ? run(note_length, "[data-testid=\"pagina-da-nota\"] .cm-content",
                                R"JS(!!(document.activeElement && document.activeElement.closest('.cm-editor')))JS")
                          : run(plain_length, "#bench-plain", R"JS(document.activeElement?.id === "bench-plain")JS");
            if (!r) {
                std::fprintf(stderr, "round %d of the %s failed\n", round, note ? "note" : "textarea");
                return 1;
            }
            lags[which].push_back(r->end_lag_ms);
            std::printf("%-9s %5d %12lld %14d %14lld %14lld %16.1f\n", note ? "note" : "textarea", round,
                        (long long)r->end_lag_ms, r->behind_at_end, (long long)r->median_key_ms,
                        (long long)r->worst_key_ms, r->editor_ms_per_key);
            std::fflush(stdout);
        }
    }
    std::printf("median end lag: textarea %lld ms, note %lld ms\n", (long long)median(lags[0]), (long long)median(lags[1]));
    desktop.stop();
    return 0;
}
