/*
 * Carries one enhancement from the meeting's material to the finished text: it collects the texts,
 * opens the AI's stream, relays what arrives as events, then hands the result to the live room,
 * the store and the page. The order counts: the room comes before the store because the room's
 * time is stored with the text, and the done event goes out after the store accepted it. Store
 * calls block, so they go through `lib::run_blocking`; their lambdas borrow locals of the
 * coroutine, which is sound because the call is awaited in place.
 */
#include "enhance/enhance.hpp"

#include "agents/stream.hpp"
#include "domain/json/strict.hpp"
#include "enhance/events.hpp"
#include "enhance/texts.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/store.hpp"
#include "sync/room.hpp"

#include <chrono>

namespace zel::enhance {

namespace {

using boost::asio::awaitable;
using agents::AgentError;
using agents::AgentResult;

// Measured on the steady clock, so a change of the machine's time does not distort it; the cast
// cuts fractions, 1999.9 ms giving 1999.
std::int64_t ms_since(const lib::Clock& clock, std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - start).count();
}

// Counts decoded characters, not bytes: "ação" is 6 bytes and gives 4. `next_char` moves `i`
// forward itself, which is why the loop header steps `n` alone.
std::size_t chars_of(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) lib::utf8::next_char(text, i);
    return n;
}

} // namespace

awaitable<AgentResult<void>> run(lib::AppHandle app, std::string meeting_id) {
    auto& store = app.state<storage::Store>();
    // 1. The material.
    ZEL_CO_TRY(auto material, co_await lib::run_blocking([&] { return material_of(store, meeting_id); }));
    // 2. The context alone never suffices.
    if (lib::blank(material.notes) && lib::blank(material.transcript)) co_return AgentError::Server{"enhance_empty"};
    // 3. The stream.
    lib::Json body = lib::Json::object();
    // The strings are moved out of `material` here, so the blank test above has to come first.
    body["context"] = std::move(material.context);
    body["feature"] = "meeting";
    body["notes"] = std::move(material.notes);
    body["transcript"] = std::move(material.transcript);
    ZEL_CO_TRY(auto events, co_await agents::stream_for_meeting(app, "/meetings/enhance", meeting_id, std::move(body)));
    // Taken once the stream call has returned: both logged durations leave out the gathering of
    // the material and that call.
    const auto started = app.clock().steady_now();
    // 4-5. The events, then how the answer ended.
    std::optional<std::int64_t> first_text_ms;
    // The callbacks below hold references to locals of this coroutine, so the reading must be
    // awaited before `run` ends.
    agents::AnswerReading reading;
    reading.log_target = "enhance";
    reading.agent_error_log = "o agente reportou erro ao melhorar as notas";
    reading.empty_answer_log = "o agente terminou sem escrever nada";
    reading.on_phase = [&](const std::string& phase) { lib::emit(app, enhance_phase, {meeting_id, phase}); };
    reading.on_delta = [&](const std::string& piece, bool first) {
        // The phase goes out before the first piece, so the page learns that the answer has begun
        // before it gets text.
        if (first) {
            first_text_ms = ms_since(app.clock(), started);
            lib::emit(app, enhance_phase, {meeting_id, "answering"});
        }
        lib::emit(app, enhance_delta, {meeting_id, piece});
    };
    // Informs the page and nothing more; the error that ends the run comes back through
    // `read_answer`.
    reading.on_failed = [&](const std::string& code) { lib::emit(app, enhance_failed, {meeting_id, code}); };
    ZEL_CO_TRY(auto text, co_await agents::read_answer(events, std::move(reading)));
    // 6.
    if (first_text_ms) {
        log::info("enhance", "melhoria concluída",
                  {{"ate_primeira_palavra_ms", *first_text_ms}, {"total_ms", ms_since(app.clock(), started)},
                   {"caracteres", chars_of(text)}});
    } else {
        log::info("enhance", "melhoria concluída", {{"total_ms", ms_since(app.clock(), started)}, {"caracteres", chars_of(text)}});
    }
    // 7. The room's time when the room took the text, else this machine's.
    std::int64_t at_ms = agents::now_ms(app);
    // A failed lookup and a meeting without a live room are treated alike: no upload, and the
    // local time stands.
    auto room = co_await lib::run_blocking([&] { return store.live_room(meeting_id); });
    if (room && *room) {
        auto put = co_await sync::write_enhanced(app, **room, text);
        if (put) {
            at_ms = *put;
        } else {
            // A failed upload does not end the run, because the text still has to reach the store.
            const auto failure = put.error();
            log::warn("enhance", "a melhorada nova não chegou à sala; sobe com a cópia",
                      {{"err", failure.text.empty() ? std::string("sem cópia na sala") : failure.text},
                       {"sala", **room}});
        }
    }
    // 8.
    ZEL_CO_CHECK(co_await lib::run_blocking([&] { return store.set_enhanced_notes(meeting_id, text, at_ms); }));
    // 9.
    lib::emit(app, enhance_done, {meeting_id, std::move(text)});
    co_return AgentResult<void>{};
}

} // namespace zel::enhance
