// The round: one request to the AI about the turns heard since the previous round, and the
// delivery of the tips in its reply.
#include "copilot/copilot.hpp"

#include "agents/stream.hpp"
#include "copilot/events.hpp"
#include "domain/json/strict.hpp"
#include "enhance/texts.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/store.hpp"

#include <algorithm>
#include <cstdio>

namespace zel::copilot {

namespace {

using agents::AgentError;
using agents::AgentResult;
using boost::asio::awaitable;

constexpr std::string_view route = "/meetings/copilot";
constexpr std::size_t cut_chars = 280;
constexpr std::string_view speakers_heading = "QUEM FALA NESTA REUNIÃO";
constexpr std::string_view speakers_rule =
    "Nas dicas, cite quem falou SEMPRE pela marca da voz — @A, @B —, exatamente assim, e nunca pelo nome: a "
    "tela troca a marca pelo nome certo, inclusive quando a voz é identificada depois do alerta.";

// The empty test is needed because `all_of` is true for no characters. Labels that fail here, such
// as "a1", appear as "Participante" in a turn line and are left out when `who_speaks` gathers the
// turns' labels.
bool voice_mark(std::string_view label) {
    return !label.empty() && label.size() <= 3 &&
           std::all_of(label.begin(), label.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
}

// Pads but never cuts: 5 gives "05" and 125 stays "125", so minutes past 99 are kept whole.
std::string two_digits(std::int64_t n) {
    auto text = std::to_string(n);
    return text.size() < 2 ? "0" + text : text;
}

// Clears `running` of the binding the round started under, however the round ends.
class Running {
public:
    Running(lib::AppHandle app, std::uint64_t generation) : app_(std::move(app)), generation_(generation) {}
    ~Running() {
        auto c = app_.try_state<Copilot>();
        if (!c) return;
        std::lock_guard lock(c->mutex);
        // The generation is compared because a newer recording may have a round of its own
        // running, whose flag must stay set.
        if (c->bound && c->bound->generation == generation_) c->bound->running = false;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    lib::AppHandle app_;
    std::uint64_t generation_;
};

// What the round takes from the shared state at its start.
struct Taken {
    // Copies owned by the round, so the request can be built without the lock while `hear` and
    // `remember` go on changing the binding.
    std::vector<Turn> turns;
    std::deque<Turn> recent;
    std::vector<std::string> given;
    std::vector<std::string> memory;
};

// Returns nothing when the recording was stopped or replaced since `hear` spawned the round, or
// when switching off emptied the window meanwhile. The round then ends without a request.
std::optional<Taken> take(Copilot& c, std::uint64_t generation) {
    std::lock_guard lock(c.mutex);
    auto& b = c.bound;
    if (!b || b->generation != generation || b->window.empty()) return std::nullopt;
    Taken taken;
    // Leaves an empty window for the turns heard while this round runs. The taken turns are not
    // put back if the request fails; they live on only in `recent`.
    taken.turns = std::exchange(b->window, {});
    for (const auto& turn : taken.turns) b->recent.push_back(turn);
    while (b->recent.size() > recent_size) b->recent.pop_front();
    taken.recent = b->recent;
    // Picks the last 12 tips: with 20 given, `from` is 8. The comparison comes first because the
    // unsigned subtraction would wrap around with fewer than 12.
    const auto from = b->given.size() > given_sent ? b->given.size() - given_sent : 0;
    for (auto i = from; i < b->given.size(); ++i) taken.given.push_back(clip(b->given[i]));
    taken.memory.assign(b->memory.begin(), b->memory.end());
    return taken;
}

// A failed read gives an empty map, so the round goes on with bare marks instead of names. If a
// label comes up twice, the later match wins.
VoiceNames voice_names(storage::Store& store, const std::string& meeting_id) {
    VoiceNames names;
    auto matches = store.speaker_matches(meeting_id);
    if (!matches) return names;
    for (auto& match : *matches) names.insert_or_assign(match.label, match.name);
    return names;
}

// A template because the new turns are in a vector and the recent ones in a deque.
template <class Turns>
std::string lines(const Turns& turns, const VoiceNames& names) {
    std::string out;
    for (const auto& turn : turns) {
        if (!out.empty()) out += '\n';
        out += turn_line(turn, names);
    }
    return out;
}

// Reads the store several times, which is why `round` calls it through `run_blocking`. It works on
// the `Taken` copy and needs no lock.
lib::Json body_of(const lib::AppHandle& app, const std::string& meeting_id, const Taken& taken) {
    auto& store = app.state<storage::Store>();
    const auto names = voice_names(store, meeting_id);
    auto context = enhance::context_of(store, meeting_id);
    if (auto section = who_speaks(taken.recent, names)) {
        // The blank line only separates two sections; with a blank context the list of speakers
        // follows without it.
        if (!lib::blank(context)) context += "\n\n";
        context += *section;
    }
    lib::Json given = lib::Json::array();
    for (const auto& text : taken.given) given.push_back(text);
    lib::Json memory = lib::Json::array();
    for (const auto& text : taken.memory) memory.push_back(text);
    // `turns` holds what was heard since the previous round, while `recent` holds up to 14 turns
    // and includes the newest of those.
    return lib::Json{{"turns", lines(taken.turns, names)},
                     {"recent", lines(taken.recent, names)},
                     {"context", std::move(context)},
                     {"watchFor", observation_prompt(store, meeting_id)},
                     {"given", std::move(given)},
                     {"memory", std::move(memory)},
                     {"feature", "meeting"}};
}

// Returns the number of tips delivered, or zero when there is nothing to take. Failures to send or
// to read the stream leave through ZEL_CO_TRY, so deltas gathered before a broken stream are not
// delivered unless a Done came first.
awaitable<AgentResult<std::size_t>> round(lib::AppHandle app, std::string meeting_id, std::uint64_t generation) {
    auto c = app.try_state<Copilot>();
    if (!c) co_return std::size_t{0};
    // 2.
    auto taken = take(*c, generation);
    if (!taken) co_return std::size_t{0};
    // 3-6.
    auto body = co_await lib::run_blocking([&] { return body_of(app, meeting_id, *taken); });
    // 7.
    ZEL_CO_TRY(auto reply, co_await agents::send_for_meeting(app, std::string(route), meeting_id, std::move(body)));
    ZEL_CO_TRY(auto events, co_await agents::stream_reply(app, std::move(reply), std::string(route)));
    // 8.
    std::string buffer;
    std::size_t count = 0;
    // Stays false when the stream ends without a Done; the gathered deltas are then delivered
    // after the loop.
    bool delivered = false;
    // Captures by reference, which holds because each call is awaited at once, while this
    // coroutine's frame is alive. Delivery writes to the store, hence `run_blocking`.
    auto deliver = [&]() -> awaitable<void> {
        count += co_await lib::run_blocking([&] { return deliver_tips(app, meeting_id, buffer, generation); });
        delivered = true;
    };
    for (;;) {
        ZEL_CO_TRY(auto event, co_await events.next());
        if (!event) break;
        if (auto* delta = std::get_if<agents::Delta>(&*event)) {
            buffer += delta->text;
        } else if (auto* done = std::get_if<agents::Done>(&*event)) {
            // A Done that carries text replaces the gathered deltas; an empty one leaves them as
            // the reply.
            if (!done->text.empty()) buffer = done->text;
            co_await deliver();
        } else if (auto* error = std::get_if<agents::Error>(&*event)) {
            // An error event does not end the loop: reading goes on to the end of the stream, and
            // what was gathered is still delivered.
            log::warn("copilot", "o copiloto reportou erro", {{"code", error->code}});
        }
    }
    // 9.
    if (!delivered) co_await deliver();
    if (count == 0)
        log::info("copilot", "copiloto: nenhuma dica nesta rodada",
                  {{"resposta", std::string(lib::utf8::first_chars(buffer, 300))}});
    co_return count;
}

} // namespace

// `first_chars` gives a prefix, so equal sizes in bytes mean that nothing was cut. A text of
// exactly 280 characters therefore comes back without the ellipsis.
std::string clip(std::string_view text) {
    const auto head = lib::utf8::first_chars(text, cut_chars);
    if (head.size() == text.size()) return std::string(text);
    return std::string(head) + "\u2026";
}

std::string turn_line(const Turn& turn, const VoiceNames& names) {
    // Times before the clock origin are shown as 00:00. At 75500 ms, label "A" matched to Ana
    // gives "[01:15] @A (Ana): " and the text.
    const auto t = std::max<std::int64_t>(0, turn.at_ms);
    std::string who;
    if (voice_mark(turn.label)) {
        who = "@" + turn.label;
        if (auto found = names.find(turn.label); found != names.end()) who.append(" (").append(found->second).append(")");
    } else {
        who = "Participante";
    }
    return "[" + two_digits(t / 60'000) + ":" + two_digits(t / 1000 % 60) + "] " + who + ": " + turn.text;
}

std::optional<std::string> who_speaks(const std::deque<Turn>& recent, const VoiceNames& names) {
    std::vector<std::string> labels;
    for (const auto& turn : recent)
        if (voice_mark(turn.label)) labels.push_back(turn.label);
    // Matched voices are listed even when they are silent in the recent turns, so the AI can still
    // cite them.
    for (const auto& [label, name] : names) labels.push_back(label);
    if (labels.empty()) return std::nullopt;
    // `unique` removes only neighbours, so the labels must be sorted first: A, B, A becomes A, B.
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());
    std::string out(speakers_heading);
    for (const auto& label : labels) {
        out.append("\n- @").append(label).append(": ");
        if (auto found = names.find(label); found != names.end()) out += found->second;
        else out += "ainda sem nome";
    }
    out.append("\n\n").append(speakers_rule);
    return out;
}

std::string observation_prompt(storage::Store& store, const std::string& meeting_id) {
    auto path = store.meeting_type_path(meeting_id);
    // A failed read and an empty path both give an empty prompt; the test must come before
    // `back()`, which needs at least one element.
    if (!path || path->empty()) return {};
    return std::string(lib::trim(path->back().copilot_prompt));
}

std::size_t deliver_tips(const lib::AppHandle& app, const std::string& meeting_id, std::string_view reply,
                         std::optional<std::uint64_t> generation) {
    // 1.
    const auto trimmed = lib::trim(reply);
    // Cuts from the first "{" to the last "}", so words or a code fence around the object do not
    // matter: 'Segue: {"tips":[]} fim' is parsed as '{"tips":[]}'. A "}" found only before the "{"
    // fails the `close >= open` test below.
    const auto open = trimmed.find('{');
    const auto close = open == std::string_view::npos ? open : trimmed.rfind('}');
    std::optional<json::Value> doc;
    if (close != std::string_view::npos && close >= open) {
        if (auto parsed = json::parse(trimmed.substr(open, close - open + 1)); parsed && parsed->is_object())
            doc = std::move(*parsed);
    }
    if (!doc) {
        // An empty reply is no cause for a warning; it simply counts as zero tips.
        if (!trimmed.empty())
            log::warn("copilot", "a resposta do copiloto não era o JSON esperado",
                      {{"amostra", std::string(lib::utf8::first_chars(trimmed, 200))}});
        return 0;
    }
    // 2.
    struct Candidate {
        // Points into `doc`, which must stay alive and unchanged until the last candidate is
        // delivered.
        const json::Value* tip;
        std::optional<std::string> at;
    };
    auto string_at = [](const json::Value& object, const char* key) -> std::optional<std::string> {
        auto found = object.find(key);
        if (found == object.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    std::vector<Candidate> candidates;
    // Takes the tips of one container, passing over entries that are not objects. A tip's own "at"
    // wins over the fallback, which is the "at" of the event around it.
    auto collect = [&](const json::Value& container, const std::optional<std::string>& fallback) {
        auto tips = container.find("tips");
        if (tips == container.end() || !tips->is_array()) return;
        for (const auto& tip : *tips) {
            if (!tip.is_object()) continue;
            auto at = string_at(tip, "at");
            candidates.push_back({&tip, at ? at : fallback});
        }
    };
    // Tips may stand at the top level, inside events, or both; the top-level ones are delivered
    // first.
    collect(*doc, std::nullopt);
    if (auto events = doc->find("events"); events != doc->end() && events->is_array())
        for (const auto& event : *events)
            if (event.is_object()) collect(event, string_at(event, "at"));
    // 3.
    auto& store = app.state<storage::Store>();
    auto c = app.try_state<Copilot>();
    std::size_t count = 0;
    for (const auto& candidate : candidates) {
        auto text = string_at(*candidate.tip, "text");
        // A tip without text is skipped and not counted, so a well-formed reply can still give
        // zero.
        if (!text || lib::blank(*text)) continue;
        domain::Tip tip;
        tip.meeting_id = meeting_id;
        tip.text = std::string(lib::trim(*text));
        // The defaults cover only a missing or non-string value; another string passes through
        // unchanged, even one that is unknown or empty.
        tip.kind = string_at(*candidate.tip, "kind").value_or("suggestion");
        tip.severity = string_at(*candidate.tip, "urgency").value_or("medium");
        if (candidate.at && !lib::blank(*candidate.at)) tip.moment = std::string(lib::trim(*candidate.at));
        tip.at_ms = agents::now_ms(app);
        auto id = store.append_tip(meeting_id, tip.kind, tip.severity, tip.text, tip.moment, tip.at_ms);
        if (id) {
            tip.id = *id;
        } else {
            // A tip that could not be stored is still sent and counted, but keeps the default id
            // of `domain::Tip`.
            log::warn("copilot", "dica do copiloto não foi gravada", {{"error", storage::text(id.error())}});
        }
        if (c) {
            std::lock_guard lock(c->mutex);
            // `given` keeps growing for the whole recording; `take` limits what is sent.
            if (c->bound && (!generation || c->bound->generation == *generation)) c->bound->given.push_back(tip.text);
        }
        lib::emit(app, copilot_tip, tip);
        ++count;
    }
    return count;
}

awaitable<void> run_round(lib::AppHandle app, std::string meeting_id, std::uint64_t generation) {
    // 1.
    const auto started = app.clock().steady_now();
    // 11. (on every path out, exceptions included)
    Running running(app, generation);
    AgentResult<std::size_t> outcome = std::size_t{0};
    // Exceptions end the round here with a warning, while failures returned as values are sorted
    // out below.
    try {
        outcome = co_await round(app, meeting_id, generation);
    } catch (const std::exception& e) {
        log::warn("copilot", "o copiloto falhou nesta rodada", {{"error", e.what()}});
        co_return;
    }
    // 10.
    if (outcome) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().steady_now() - started);
        log::info("copilot", "copiloto: rodada concluída",
                  {{"dicas", std::to_string(*outcome)}, {"ms", std::to_string(ms.count())}});
        co_return;
    }
    const auto* server = std::get_if<AgentError::Server>(&outcome.error().value());
    // Only this server code means the spending cap. Passing the generation keeps a late refusal
    // from capping a newer recording.
    if (server && server->code == "copilot_teto") switch_off_at_cap(app, generation);
    else log::warn("copilot", "o copiloto falhou nesta rodada", {{"error", outcome.error().message()}});
}

} // namespace zel::copilot
