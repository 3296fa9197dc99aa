/*
 * Stores a question about a meeting, sends it with the meeting's material to the agent route and
 * stores the streamed answer in the same thread. The question is stored and marked in the shared
 * Asking state first, because its message id then tells request_body where the history ends. Store
 * work goes through run_blocking, while phases, text pieces and the agent's own failure are
 * emitted as they arrive. An error at any step ends the run early, and a question already stored
 * stays in the thread.
 */
#include "ask/ask.hpp"

#include "agents/stream.hpp"
#include "ask/events.hpp"
#include "domain/json/strict.hpp"
#include "enhance/texts.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "storage/store.hpp"

#include <algorithm>

namespace zel::ask {

namespace {

using agents::AgentError;
using agents::AgentResult;
using boost::asio::awaitable;

// Counted in single messages, not in pairs of question and answer.
constexpr std::size_t history_size = 12;
constexpr std::size_t alerts_size = 80;
constexpr std::string_view alerts_title = "Alertas do copiloto nesta reunião (o painel do copiloto):";

const char* role_name(domain::Role role) { return role == domain::Role::User ? "user" : "assistant"; }

// Removes the question from the questions being answered when the run ends, however it ends.
class AskingScope {
public:
    // The id must already be marked by begin. Sharing ownership keeps the set alive until the
    // destructor has used it.
    AskingScope(std::shared_ptr<Asking> asking, std::int64_t id) : asking_(std::move(asking)), id_(id) {}
    ~AskingScope() { asking_->end(id_); }
    // A copy would call end twice, the first time while the question is still being answered.
    AskingScope(const AskingScope&) = delete;
    AskingScope& operator=(const AskingScope&) = delete;

private:
    std::shared_ptr<Asking> asking_;
    std::int64_t id_;
};

} // namespace

void Asking::end(std::int64_t id) {
    std::lock_guard lock(mutex_);
    ids_.erase(id);
}

// Waits for the lock begin holds while it stores, so a question already visible in the store but
// not yet marked is never reported as answered.
bool Asking::asking(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    return ids_.contains(id);
}

// Moment "12:30", kind "risco", text "Prazo curto" and answer "Sim" give "- [12:30] (risco) Prazo
// curto — resposta: Sim". Only the text has its voice marks named; a blank answer counts as none.
std::string alert_line(const domain::Tip& tip, const copilot::Names& names) {
    std::string line = "- ";
    if (tip.moment) line.append("[").append(*tip.moment).append("] ");
    line.append("(").append(tip.kind).append(") ");
    line += copilot::name_mentions(tip.text, names);
    if (tip.answer && !lib::blank(*tip.answer)) line.append(" \u2014 resposta: ").append(*tip.answer);
    return line;
}

AgentResult<lib::Json> request_body(lib::AppHandle app, const std::string& meeting_id, const std::string& question,
                                    const copilot::Boards& boards, std::int64_t question_id) {
    auto& store = app.state<storage::Store>();
    // 1-2. The notes (empty texts for a meeting that does not exist).
    // A body is a JSON value, which converts from almost anything: failures are built as errors.
    ZEL_TRY_ERROR(auto meeting, store.get_meeting(meeting_id));
    std::string notes, shared, enhanced;
    if (meeting) {
        notes = enhance::clean_note(meeting->notes);
        // The whiteboards are filled in before cleaning, so their texts are cleaned along with the
        // note.
        shared = enhance::clean_note(copilot::fill_whiteboards(meeting->shared_notes, boards));
        enhanced = meeting->enhanced_notes;
    }
    // 3. The messages stored before this question, without questions still being answered.
    ZEL_TRY_ERROR(auto thread, store.list_messages(meeting_id));
    auto asking = app.states().ensure<Asking>();
    // These point into thread, which must stay unchanged until the history is built.
    std::vector<const domain::ChatMessage*> earlier;
    for (const auto& message : thread)
        if (message.id < question_id && !asking->asking(message.id)) earlier.push_back(&message);
    lib::Json history = lib::Json::array();
    // With 15 earlier messages this starts at 3 and sends 12; with 12 or fewer it starts at 0. The
    // comparison keeps the unsigned subtraction from wrapping.
    for (std::size_t i = earlier.size() > history_size ? earlier.size() - history_size : 0; i < earlier.size(); ++i) {
        lib::Json item = lib::Json::object();
        item["content"] = earlier[i]->text;
        item["role"] = role_name(earlier[i]->role);
        history.push_back(std::move(item));
    }
    // 4.
    ZEL_TRY_ERROR(auto transcript, enhance::transcript_of(store, meeting_id));
    // 5. The context, with the copilot's alerts when there are any.
    auto context = enhance::context_of(store, meeting_id);
    // Alerts are an extra: when they cannot be read, the question goes out without them instead of
    // failing.
    if (auto tips = store.list_tips(meeting_id); tips && !tips->empty()) {
        copilot::Names names;
        // If the matches cannot be read, names stays empty and the alerts are still added.
        if (auto matches = store.speaker_matches(meeting_id))
            for (const auto& match : *matches) names[match.label] = match.name;
        if (!lib::blank(context)) context += "\n\n";
        context.append(alerts_title).append("\n");
        const std::size_t from = tips->size() > alerts_size ? tips->size() - alerts_size : 0;
        for (std::size_t i = from; i < tips->size(); ++i) {
            if (i > from) context += '\n';
            context += alert_line((*tips)[i], names);
        }
    }
    // 6. Keys in byte order, as every AI body.
    lib::Json body = lib::Json::object();
    // A new key belongs at its sorted place, for example "language" between "history" and "notes".
    body["context"] = std::move(context);
    body["enhanced"] = std::move(enhanced);
    body["feature"] = "meeting";
    body["history"] = std::move(history);
    body["notes"] = std::move(notes);
    body["question"] = question;
    body["sharedNotes"] = std::move(shared);
    body["transcript"] = std::move(transcript);
    return AgentResult<lib::Json>(boost::system::in_place_value, std::move(body));
}

// The arguments are taken by value so that they live in the coroutine frame; the lambdas below
// hold references to them across each suspension.
awaitable<AgentResult<domain::ChatMessage>> run(lib::AppHandle app, std::string meeting_id, std::string question,
                                                copilot::Boards boards) {
    auto& store = app.state<storage::Store>();
    auto asking = app.states().ensure<Asking>();
    // 1. The question, stored before anything is sent.
    ZEL_CO_TRY(auto stored, co_await lib::run_blocking([&] {
        return asking->begin(
            [&] { return store.append_message(meeting_id, domain::Role::User, question, agents::now_ms(app)); });
    }));
    // Belongs right after the successful begin, so that every early return below clears the mark.
    // A failed begin marked nothing.
    AskingScope scope(asking, stored);
    // 2. The body.
    ZEL_CO_TRY(auto body,
               co_await lib::run_blocking([&] { return request_body(app, meeting_id, question, boards, stored); }));
    // 3. The stream.
    ZEL_CO_TRY(auto events, co_await agents::stream_for_meeting(app, "/meetings/ask", meeting_id, std::move(body)));
    // 4-5. The events, then how the answer ended.
    agents::AnswerReading reading;
    reading.log_target = "ask";
    reading.agent_error_log = "o agente reportou erro ao responder";
    reading.empty_answer_log = "o agente terminou sem responder nada";
    reading.on_phase = [&](const std::string& phase) { lib::emit(app, ask_phase, {meeting_id, phase}); };
    reading.on_delta = [&](const std::string& piece, bool) { lib::emit(app, ask_delta, {meeting_id, piece}); };
    reading.on_failed = [&](const std::string& code) { lib::emit(app, ask_failed, {meeting_id, code}); };
    // A failure returns here, so no partial answer is stored even if pieces were already emitted.
    ZEL_CO_TRY(auto answer, co_await agents::read_answer(events, std::move(reading)));
    domain::ChatMessage message;
    message.meeting_id = meeting_id;
    message.role = domain::Role::Assistant;
    message.text = std::move(answer);
    // Taken once, so the stored row and the returned message carry the same time.
    message.at_ms = agents::now_ms(app);
    ZEL_CO_TRY(auto id, co_await lib::run_blocking(
        [&] { return store.append_message(meeting_id, domain::Role::Assistant, message.text, message.at_ms); }));
    message.id = id;
    // Sent only after the store has given the id, so listeners receive the message as it was
    // stored.
    lib::emit(app, ask_done, message);
    co_return message;
}

} // namespace zel::ask
