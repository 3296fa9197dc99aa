#include "sync/upload.hpp"

#include "attendance/attendance.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "meetings/base/common.hpp"
#include "storage/store.hpp"
#include "sync/removal.hpp"
#include "sync/requests.hpp"
#include "sync/room_transcript.hpp"
#include "sync/types.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace zel::sync {

using boost::asio::awaitable;
using Sending = zel::Result<void, UploadFailure>;

std::string UploadFailure::text() const {
    switch (kind) {
    case Kind::Failed:
    case Kind::Refused: return detail;
    case Kind::Deleted: return "a reunião foi apagada";
    case Kind::AlreadyExists: return "já existe a cópia " + detail + " desta reunião";
    }
    return detail;
}

void throw_exception_from_error(const UploadFailure& e, const boost::source_location&) {
    throw std::runtime_error(e.text());
}

namespace {

std::string lower_email(const std::optional<std::string>& email) {
    return email ? attendance::comparable_email(*email) : std::string();
}

// The people the meeting counts as present (its attendance; guests that are project people
// are folded into them on the way).
storage::Result<std::vector<domain::Person>> present(storage::Store& store, const std::string& id) {
    ZEL_TRY(auto people, attendance::of(store, id));
    std::vector<domain::Person> out;
    for (auto& p : people)
        if (p.present) out.push_back(std::move(p.person));
    return out;
}

// The body of the upload; reads that fail fall back to null, empty lists or 0.
UploadBody body(storage::Store& store, const domain::Meeting& m, std::pair<std::int64_t, std::int64_t> bounds) {
    UploadBody b;
    b.id = m.id;
    b.title = m.title;
    b.started_at_ms = m.started_at_ms;
    b.notes = m.notes;
    b.shared_notes = m.shared_notes;
    b.enhanced_notes = m.enhanced_notes;
    b.enhanced_at_ms = m.enhanced_at_ms;
    b.project_id = m.project_id;
    b.meeting_type_id = m.meeting_type_id;
    if (auto room = store.live_room(m.id)) b.live_meeting_id = *room;
    b.attendees = m.attendees;
    if (auto people = present(store, m.id)) b.present_people = std::move(*people);
    b.segment_count = bounds.first;
    b.last_seq = bounds.second;
    if (auto tips = store.list_tips(m.id)) b.tips = std::move(*tips);
    if (auto messages = store.list_messages(m.id)) b.messages = std::move(*messages);
    return b;
}

// The server's mark in a 2xx reply; the reader's text when the body is not such an object.
TextResult<std::int64_t> mark(const std::string& body) {
    auto read = json::from_text<Mark>(body);
    // By hand: the reader's failure is told as its text, which the upload puts in its own words.
    if (!read) return read.error().message;
    return read->last_seq.value_or(0);
}

// A status outside 2xx, told with `prefixo`: refused for a 4xx the server meant.
UploadFailure by_status(int status, const std::string& prefix) {
    std::string text = prefix + answered(status);
    if (is_refusal(status) && status != 403) return UploadFailure::refused(std::move(text));
    return UploadFailure::failed(std::move(text));
}

std::string batch(const std::string& meeting_id, const std::vector<domain::TranscriptSegment>& segments) {
    SegmentBatch body;
    body.meeting_id = meeting_id;
    body.items.reserve(segments.size());
    for (const auto& s : segments)
        body.items.push_back(UploadedSegment{s.id, s.source, s.at_ms, s.text, s.speaker, s.speaker_label});
    return json::to_text(body);
}

} // namespace

awaitable<Sending> send(lib::AppHandle app, std::string meeting_id) {
    auto& store = app.state<storage::Store>();
    // 1. Count and highest id of the segments here.
    auto bounds = co_await lib::run_blocking([&] { return store.segment_bounds(meeting_id); });
    auto limits = bounds ? *bounds : std::pair<std::int64_t, std::int64_t>{0, 0};
    // 2. The meeting; gone meanwhile, it leaves the queue.
    auto meeting = co_await lib::run_blocking([&] { return store.get_meeting(meeting_id); });
    // By hand: this failure is a record that carries more than the error (the step, the state).
    if (!meeting) co_return UploadFailure::failed(std::string(storage::text(meeting.error())));
    if (!*meeting) {
        auto out = co_await lib::run_blocking([&] { return store.dequeue_meeting(meeting_id); });
        // By hand: this failure is a record that carries more than the error (the step, the state).
        if (!out) co_return UploadFailure::failed(std::string(storage::text(out.error())));
        co_return Sending();
    }
    // 3. The body.
    auto text = co_await lib::run_blocking([&] { return json::to_text(body(store, **meeting, limits)); });
    // 4-5.
    auto reply = co_await backend_request(app, "POST", "/meetings/sync", std::move(text));
    // By hand: this failure is a record that carries more than the error (the step, the state).
    if (!reply) co_return UploadFailure::failed(reply.error());
    // 6. The status.
    if (reply->status == 409) {
        auto conflict = json::from_text<Conflict>(reply->body);
        if (conflict && conflict->error == "copia_duplicada" && conflict->existing_id)
            co_return UploadFailure::already_exists(*conflict->existing_id);
        co_return UploadFailure::failed(answered(409));
    }
    if (reply->status == 410) co_return UploadFailure::deleted();
    if (!reply->ok()) co_return by_status(reply->status, "");
    auto server = mark(reply->body);
    // By hand: this failure is a record that carries more than the error (the step, the state).
    if (!server) co_return UploadFailure::failed(server.error());

    // 7. The segments above the server's mark, batch by batch.
    std::int64_t cursor = *server;
    const std::int64_t end = limits.second;
    while (cursor < end) {
        auto segments =
            co_await lib::run_blocking([&] { return store.segments_after(meeting_id, cursor, SEGMENTS_PER_BATCH); });
        // By hand: this failure is a record that carries more than the error (the step, the state).
        if (!segments) co_return UploadFailure::failed(std::string(storage::text(segments.error())));
        if (segments->empty()) break;
        auto body = batch(meeting_id, *segments);
        segments->clear();
        segments->shrink_to_fit();
        auto sent = co_await backend_request(app, "POST", "/meetings/sync/segments", std::move(body));
        // By hand: this failure is a record that carries more than the error (the step, the state).
        if (!sent) co_return UploadFailure::failed(sent.error());
        if (!sent->ok()) co_return by_status(sent->status, "os trechos não subiram: ");
        auto next = mark(sent->body);
        // By hand: this failure is a record that carries more than the error (the step, the state).
        if (!next) co_return UploadFailure::failed(next.error());
        if (*next <= cursor) co_return UploadFailure::failed("o servidor não avançou a marca dos trechos");
        cursor = *next;
    }
    // 8.
    co_return Sending();
}

void adopt_copy(const lib::AppHandle& app, const std::string& local, const std::string& existing) {
    auto& store = app.state<storage::Store>();
    // 1-2. The server's id is already here: merge into it.
    auto held = store.get_meeting(existing);
    if (held && *held) {
        (void)merge_copies(app, existing, local);
        meetings::notify_changed(app);
        return;
    }
    // 3. Otherwise the local meeting takes the server's id, queue row included.
    auto adopted = store.adopt_id(local, existing);
    if (!adopted) {
        log::warn("sync", "não deu para adotar a cópia do servidor",
                  {{"error", storage::text(adopted.error())}, {"local", local}, {"existente", existing}});
        return;
    }
    log::info("sync", "esta máquina passou a usar a cópia que o servidor já tinha",
              {{"local", local}, {"existente", existing}});
    // 4.
    meetings::notify_changed(app);
}

namespace {

// `fica`'s text with `sai`'s added when it lacks it: two line feeds between them, or `sai`'s
// as it is in place of a blank one. None when nothing changes.
std::optional<std::string> joined_text(const std::string& kept, const std::string& leaving) {
    auto t = lib::trim(leaving);
    if (t.empty() || kept.find(t) != std::string::npos) return std::nullopt;
    if (lib::blank(kept)) return leaving;
    // Trailing white space goes; leading white space stays.
    auto whole = lib::trim(kept);
    auto end = static_cast<std::size_t>(whole.data() - kept.data()) + whole.size();
    return kept.substr(0, end) + "\n\n" + std::string(t);
}

auto tip_key(const domain::Tip& t) { return std::tie(t.kind, t.severity, t.text, t.moment, t.at_ms); }
auto message_key(const domain::ChatMessage& m) { return std::tie(m.role, m.text, m.at_ms); }

// Where a merge of two copies stopped: the store's failure, which converts into it, and the
// step it stopped at.
struct MergeStop {
    MergeStop() = default;
    MergeStop(storage::StorageError e) : error(e) {} // NOLINT: made from the store's failure
    storage::StorageError error = storage::StorageError::Query;
    std::string_view step;
};
using Merged = zel::Result<void, MergeStop>;

// 2. Notes and shared notes: the other copy's text is added unless already there.
Merged merge_notes(storage::Store& store, const domain::Meeting& kept, const domain::Meeting& gone) {
    auto notes = joined_text(kept.notes, gone.notes);
    auto shared = joined_text(kept.shared_notes, gone.shared_notes);
    if (notes || shared) {
        ZEL_CHECK(store.update_meeting(kept.id, std::nullopt, notes, shared));
    }
    return {};
}

// Enhanced notes: the newer version stays (a missing time counts as the oldest).
Merged merge_enhanced(storage::Store& store, const domain::Meeting& kept, const domain::Meeting& gone) {
    bool enhanced_newer = !lib::blank(gone.enhanced_notes) &&
                          (lib::blank(kept.enhanced_notes) ||
                           gone.enhanced_at_ms.value_or(-1) > kept.enhanced_at_ms.value_or(-1));
    if (enhanced_newer) {
        ZEL_CHECK(store.set_enhanced_notes(kept.id, gone.enhanced_notes, gone.enhanced_at_ms.value_or(0)));
    }
    return {};
}

// 3-4. Transcript: the segments of `gone` that `kept` lacks, moved to `kept`'s start.
Merged merge_segments(storage::Store& store, const domain::Meeting& kept, const domain::Meeting& gone) {
    auto mine = store.list_segments(kept.id);
    ZEL_TRY(const auto theirs, store.list_segments(gone.id));
    std::vector<std::string> local, arriving;
    if (mine)
        for (const auto& s : *mine) local.push_back(s.text);
    for (const auto& s : theirs) arriving.push_back(s.text);
    std::vector<storage::NewSegment> fresh;
    for (auto i : missing(local, arriving)) {
        const auto& s = theirs[i];
        fresh.push_back(storage::NewSegment{s.text, s.speaker, s.speaker_label,
                                            std::max<std::int64_t>(0, gone.started_at_ms + s.at_ms - kept.started_at_ms),
                                            s.source});
    }
    if (!fresh.empty()) {
        ZEL_CHECK(store.append_segments(kept.id, fresh));
    }
    return {};
}

// Tips, question-thread messages and guests that only `gone` has.
Merged merge_tips(storage::Store& store, const domain::Meeting& kept, const domain::Meeting& gone) {
    ZEL_TRY(const auto tips_here, store.list_tips(kept.id));
    ZEL_TRY(const auto tips_there, store.list_tips(gone.id));
    for (const auto& t : tips_there) {
        bool known = std::any_of(tips_here.begin(), tips_here.end(),
                                 [&](const domain::Tip& h) { return tip_key(h) == tip_key(t); });
        if (known) continue;
        ZEL_TRY(auto added, store.append_tip(kept.id, t.kind, t.severity, t.text, t.moment, t.at_ms));
        if (t.answer) {
            ZEL_CHECK(store.answer_tip(added, *t.answer));
        }
    }
    return {};
}

Merged merge_messages(storage::Store& store, const domain::Meeting& kept, const domain::Meeting& gone) {
    ZEL_TRY(const auto messages_here, store.list_messages(kept.id));
    ZEL_TRY(const auto messages_there, store.list_messages(gone.id));
    for (const auto& m : messages_there) {
        bool known = std::any_of(messages_here.begin(), messages_here.end(), [&](const domain::ChatMessage& h) {
            return message_key(h) == message_key(m);
        });
        if (known) continue;
        ZEL_CHECK(store.append_message(kept.id, m.role, m.text, m.at_ms));
    }
    return {};
}

Merged merge_guests(storage::Store& store, const domain::Meeting& kept, const domain::Meeting& gone) {
    ZEL_TRY(const auto guests_here, store.meeting_guests(kept.id));
    ZEL_TRY(const auto guests_there, store.meeting_guests(gone.id));
    for (const auto& g : guests_there) {
        bool known = std::any_of(guests_here.begin(), guests_here.end(), [&](const domain::Person& h) {
            return h.id == g.id || (g.email && !lower_email(g.email).empty() && lower_email(h.email) == lower_email(g.email));
        });
        if (known) continue;
        ZEL_CHECK(store.add_meeting_guest(kept.id, g.id, g.name, g.email, g.side));
        if (g.image) {
            ZEL_CHECK(store.set_guest_image(kept.id, g.id, *g.image));
        }
    }
    return {};
}

// Steps 2-4 in order, each named as the log names it; where the first failure stopped.
Merged merge_steps(storage::Store& store, const domain::Meeting& kept, const domain::Meeting& gone) {
    using Step = Merged (*)(storage::Store&, const domain::Meeting&, const domain::Meeting&);
    static constexpr std::pair<std::string_view, Step> steps[] = {
        {"notas", merge_notes}, {"melhorada", merge_enhanced}, {"trechos", merge_segments},
        {"dicas", merge_tips},  {"mensagens", merge_messages}, {"convidados", merge_guests},
    };
    for (const auto& [name, step] : steps) {
        auto done = step(store, kept, gone);
        if (done) continue;
        auto stop = std::move(done).error();
        stop.step = name;
        return stop;
    }
    return {};
}

} // namespace

bool merge_copies(const lib::AppHandle& app, const std::string& kept_id, const std::string& leaving_id) {
    auto& store = app.state<storage::Store>();
    // 1. Both copies.
    auto a = store.get_meeting(kept_id);
    auto b = store.get_meeting(leaving_id);
    if (!a || !b || !*a || !*b) return false;
    const auto& kept = **a;
    const auto& gone = **b;

    // 2-4.
    if (auto merged = merge_steps(store, kept, gone); !merged) {
        log::warn("sync", "a junção das cópias parou antes de apagar a outra",
                  {{"error", storage::text(merged.error().error)}, {"passo", merged.error().step}, {"fica", kept_id}, {"sai", leaving_id}});
        return false;
    }

    // 5. Everything is over: `sai` leaves this machine.
    (void)delete_local(app, leaving_id);
    // 6.
    log::info("sync", "duas cópias da mesma reunião nesta máquina viraram uma", {{"fica", kept_id}, {"sai", leaving_id}});
    return true;
}

} // namespace zel::sync
