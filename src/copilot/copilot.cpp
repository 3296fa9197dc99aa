/*
 * Keeps the shared state of the copilot through a recording: `start` binds it switched off, `set`
 * turns it on, `hear` gathers turns and spawns rounds, and `stop` unbinds it. Changes to the
 * binding or the switch are made under the mutex and announced once it is released. When no
 * Copilot is registered, nothing happens and `state` gives a default status.
 */
#include "copilot/copilot.hpp"

#include "copilot/events.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"

#include <array>

namespace zel::copilot {

namespace {

std::shared_ptr<Copilot> of(const lib::AppHandle& app) { return app.try_state<Copilot>(); }

Status snapshot(Copilot& c) {
    std::lock_guard lock(c.mutex);
    if (!c.bound) return {};
    return Status{c.bound->meeting_id, c.bound->on, c.bound->capped};
}

// Callers must have released the mutex: `snapshot` locks it again, and std::mutex is not
// recursive.
void announce(const lib::AppHandle& app, Copilot& c) { lib::emit(app, copilot_state_changed, snapshot(c)); }

std::size_t words(std::string_view text) {
    std::size_t count = 0, i = 0;
    bool inside = false;
    while (i < text.size()) {
        const bool blank = lib::utf8::is_space(lib::utf8::next_char(text, i));
        if (!blank && !inside) ++count;
        inside = !blank;
    }
    return count;
}

// Entries must be lower case, as `is_trigger` searches lowered text. They match anywhere, so "vou
// ver" is also found in "vou verificar".
constexpr std::array<std::string_view, 10> promises = {
    "depois eu", "depois a gente", "vou ver",   "vou olhar",        "fico de",
    "qualquer coisa eu", "mais tarde eu", "na sequ\u00eancia", "te mando", "te retorno"};

} // namespace

void start(const lib::AppHandle& app, const std::string& meeting_id) {
    auto c = of(app);
    if (!c) return;
    {
        std::lock_guard lock(c->mutex);
        // Replaces a binding that was never stopped; window, memory, switch and cap begin afresh.
        c->bound.emplace();
        c->bound->generation = ++c->generations;
        c->bound->meeting_id = meeting_id;
    }
    announce(app, *c);
}

void stop(const lib::AppHandle& app) {
    auto c = of(app);
    if (!c) return;
    {
        std::lock_guard lock(c->mutex);
        c->bound.reset();
    }
    announce(app, *c);
}

void set(const lib::AppHandle& app, bool on) {
    auto c = of(app);
    if (!c) return;
    {
        std::lock_guard lock(c->mutex);
        if (c->bound) {
            c->bound->on = on;
            // Turns waiting for a round are dropped, but a round already running goes on.
            if (!on) c->bound->window.clear();
        }
    }
    announce(app, *c);
}

Status state(const lib::AppHandle& app) {
    auto c = of(app);
    return c ? snapshot(*c) : Status{};
}

bool is_trigger(std::string_view text) {
    const auto trimmed = lib::trim(text);
    if (!trimmed.empty() && trimmed.back() == '?') return true;
    const auto lowered = lib::lower(trimmed);
    for (auto phrase : promises)
        if (lowered.find(phrase) != std::string::npos) return true;
    return false;
}

void hear(const lib::AppHandle& app, const std::string& meeting_id, const std::string& label, std::int64_t at_ms,
          const std::string& text) {
    auto c = of(app);
    if (!c) return;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(c->mutex);
        auto& b = c->bound;
        // `capped` is tested apart from `on` because `set` can turn the switch on again after the
        // cap.
        if (!b || !b->on || b->meeting_id != meeting_id || b->capped) return;
        b->window.push_back(Turn{label, text, at_ms});
        // The turn stays in the window. The end of a round starts no other, so it waits for a
        // later `hear`.
        if (b->running) return;
        std::size_t count = 0;
        // The whole window counts: turns of 4 and 6 words together reach the 10 needed.
        for (const auto& turn : b->window) count += words(turn.text);
        const bool phrase = is_trigger(text);
        if (count < words_for_round && !phrase) return;
        // Set under the same lock as the check above, so two overlapping calls cannot both spawn a
        // round.
        b->running = true;
        generation = b->generation;
        log::info("copilot", "copiloto: rodada",
                  {{"palavras", std::to_string(count)},
                   {"gatilho", phrase ? "true" : "false"},
                   {"turnos", std::to_string(b->window.size())}});
    }
    app.spawn([app, meeting_id, generation] { return run_round(app, meeting_id, generation); });
}

void remember(const lib::AppHandle& app, const std::string& answer) {
    if (lib::blank(answer)) return;
    auto c = of(app);
    if (!c) return;
    std::lock_guard lock(c->mutex);
    if (!c->bound) return;
    c->bound->memory.push_back(answer);
    while (c->bound->memory.size() > memory_size) c->bound->memory.pop_front();
}

void switch_off_at_cap(const lib::AppHandle& app, std::optional<std::uint64_t> generation) {
    auto c = of(app);
    if (!c) return;
    {
        std::lock_guard lock(c->mutex);
        if (!c->bound || (generation && c->bound->generation != *generation)) return;
        c->bound->capped = true;
        c->bound->on = false;
        c->bound->window.clear();
    }
    log::warn("copilot", "o servidor desligou o copiloto: teto de gasto desta reunião");
    announce(app, *c);
}

} // namespace zel::copilot
