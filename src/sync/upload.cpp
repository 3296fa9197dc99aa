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
using Envio = zel::Result<void, FalhaDoEnvio>;

std::string FalhaDoEnvio::texto() const {
    switch (tipo) {
    case Tipo::Falhou:
    case Tipo::Recusada: return detalhe;
    case Tipo::Apagada: return "a reunião foi apagada";
    case Tipo::JaExiste: return "já existe a cópia " + detalhe + " desta reunião";
    }
    return detalhe;
}

void throw_exception_from_error(const FalhaDoEnvio& e, const boost::source_location&) {
    throw std::runtime_error(e.texto());
}

namespace {

std::string lower_email(const std::optional<std::string>& email) {
    return email ? attendance::comparable_email(*email) : std::string();
}

// The people the meeting counts as present (its attendance; guests that are project people
// are folded into them on the way).
storage::Result<std::vector<domain::Person>> presentes(storage::Store& store, const std::string& id) {
    ZEL_TRY(auto people, attendance::of(store, id));
    std::vector<domain::Person> out;
    for (auto& p : people)
        if (p.present) out.push_back(std::move(p.person));
    return out;
}

// The body of the upload; reads that fail fall back to null, empty lists or 0.
CorpoDoEnvio corpo(storage::Store& store, const domain::Meeting& m, std::pair<std::int64_t, std::int64_t> bounds) {
    CorpoDoEnvio b;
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
    if (auto people = presentes(store, m.id)) b.present_people = std::move(*people);
    b.segment_count = bounds.first;
    b.last_seq = bounds.second;
    if (auto tips = store.list_tips(m.id)) b.tips = std::move(*tips);
    if (auto messages = store.list_messages(m.id)) b.messages = std::move(*messages);
    return b;
}

// The server's mark in a 2xx reply; the reader's text when the body is not such an object.
Texto<std::int64_t> marca(const std::string& body) {
    auto read = json::from_text<Marca>(body);
    if (!read) return read.error().message;
    return read->last_seq.value_or(0);
}

// A status outside 2xx, told with `prefixo`: refused for a 4xx the server meant.
FalhaDoEnvio pela_situacao(int status, const std::string& prefixo) {
    std::string texto = prefixo + respondeu(status);
    if (recusa(status) && status != 403) return FalhaDoEnvio::recusada(std::move(texto));
    return FalhaDoEnvio::falhou(std::move(texto));
}

std::string lote(const std::string& meeting_id, const std::vector<domain::TranscriptSegment>& segments) {
    LoteDeTrechos body;
    body.meeting_id = meeting_id;
    body.items.reserve(segments.size());
    for (const auto& s : segments)
        body.items.push_back(TrechoEnviado{s.id, s.source, s.at_ms, s.text, s.speaker, s.speaker_label});
    return json::to_text(body);
}

} // namespace

awaitable<Envio> enviar(lib::AppHandle app, std::string meeting_id) {
    auto& store = app.state<storage::Store>();
    // 1. Count and highest id of the segments here.
    auto bounds = co_await lib::run_blocking([&] { return store.segment_bounds(meeting_id); });
    auto limites = bounds ? *bounds : std::pair<std::int64_t, std::int64_t>{0, 0};
    // 2. The meeting; gone meanwhile, it leaves the queue.
    auto meeting = co_await lib::run_blocking([&] { return store.get_meeting(meeting_id); });
    if (!meeting) co_return FalhaDoEnvio::falhou(std::string(storage::text(meeting.error())));
    if (!*meeting) {
        auto out = co_await lib::run_blocking([&] { return store.dequeue_meeting(meeting_id); });
        if (!out) co_return FalhaDoEnvio::falhou(std::string(storage::text(out.error())));
        co_return Envio();
    }
    // 3. The body.
    auto text = co_await lib::run_blocking([&] { return json::to_text(corpo(store, **meeting, limites)); });
    // 4-5.
    auto reply = co_await pedir_ao_backend(app, "POST", "/meetings/sync", std::move(text));
    if (!reply) co_return FalhaDoEnvio::falhou(reply.error());
    // 6. The status.
    if (reply->status == 409) {
        auto conflito = json::from_text<Conflito>(reply->body);
        if (conflito && conflito->error == "copia_duplicada" && conflito->existing_id)
            co_return FalhaDoEnvio::ja_existe(*conflito->existing_id);
        co_return FalhaDoEnvio::falhou(respondeu(409));
    }
    if (reply->status == 410) co_return FalhaDoEnvio::apagada();
    if (!reply->ok()) co_return pela_situacao(reply->status, "");
    auto server = marca(reply->body);
    if (!server) co_return FalhaDoEnvio::falhou(server.error());

    // 7. The segments above the server's mark, batch by batch.
    std::int64_t cursor = *server;
    const std::int64_t fim = limites.second;
    while (cursor < fim) {
        auto segments =
            co_await lib::run_blocking([&] { return store.segments_after(meeting_id, cursor, TRECHOS_POR_LOTE); });
        if (!segments) co_return FalhaDoEnvio::falhou(std::string(storage::text(segments.error())));
        if (segments->empty()) break;
        auto body = lote(meeting_id, *segments);
        segments->clear();
        segments->shrink_to_fit();
        auto sent = co_await pedir_ao_backend(app, "POST", "/meetings/sync/segments", std::move(body));
        if (!sent) co_return FalhaDoEnvio::falhou(sent.error());
        if (!sent->ok()) co_return pela_situacao(sent->status, "os trechos não subiram: ");
        auto next = marca(sent->body);
        if (!next) co_return FalhaDoEnvio::falhou(next.error());
        if (*next <= cursor) co_return FalhaDoEnvio::falhou("o servidor não avançou a marca dos trechos");
        cursor = *next;
    }
    // 8.
    co_return Envio();
}

void adotar_copia(const lib::AppHandle& app, const std::string& local, const std::string& existente) {
    auto& store = app.state<storage::Store>();
    // 1-2. The server's id is already here: merge into it.
    auto held = store.get_meeting(existente);
    if (held && *held) {
        (void)juntar_copias(app, existente, local);
        meetings::avisar(app);
        return;
    }
    // 3. Otherwise the local meeting takes the server's id, queue row included.
    auto adopted = store.adopt_id(local, existente);
    if (!adopted) {
        log::warn("sync", "não deu para adotar a cópia do servidor",
                  {{"error", storage::text(adopted.error())}, {"local", local}, {"existente", existente}});
        return;
    }
    log::info("sync", "esta máquina passou a usar a cópia que o servidor já tinha",
              {{"local", local}, {"existente", existente}});
    // 4.
    meetings::avisar(app);
}

namespace {

// `fica`'s text with `sai`'s added when it lacks it: two line feeds between them, or `sai`'s
// as it is in place of a blank one. None when nothing changes.
std::optional<std::string> texto_juntado(const std::string& fica, const std::string& sai) {
    auto t = lib::trim(sai);
    if (t.empty() || fica.find(t) != std::string::npos) return std::nullopt;
    if (lib::blank(fica)) return sai;
    // Trailing white space goes; leading white space stays.
    auto whole = lib::trim(fica);
    auto end = static_cast<std::size_t>(whole.data() - fica.data()) + whole.size();
    return fica.substr(0, end) + "\n\n" + std::string(t);
}

bool falhou(const char* what, storage::StorageError e, const std::string& fica, const std::string& sai) {
    log::warn("sync", "a junção das cópias parou antes de apagar a outra",
              {{"error", storage::text(e)}, {"passo", what}, {"fica", fica}, {"sai", sai}});
    return false;
}

auto chave_da_dica(const domain::Tip& t) { return std::tie(t.kind, t.severity, t.text, t.moment, t.at_ms); }
auto chave_da_mensagem(const domain::ChatMessage& m) { return std::tie(m.role, m.text, m.at_ms); }

} // namespace

bool juntar_copias(const lib::AppHandle& app, const std::string& fica, const std::string& sai) {
    auto& store = app.state<storage::Store>();
    // 1. Both copies.
    auto a = store.get_meeting(fica);
    auto b = store.get_meeting(sai);
    if (!a || !b || !*a || !*b) return false;
    const auto& kept = **a;
    const auto& gone = **b;

    // 2. Notes and shared notes: the other copy's text is added unless already there.
    auto notes = texto_juntado(kept.notes, gone.notes);
    auto shared = texto_juntado(kept.shared_notes, gone.shared_notes);
    if (notes || shared) {
        auto r = store.update_meeting(fica, std::nullopt, notes, shared);
        if (!r) return falhou("notas", r.error(), fica, sai);
    }
    // Enhanced notes: the newer version stays (a missing time counts as the oldest).
    bool enhanced_newer = !lib::blank(gone.enhanced_notes) &&
                          (lib::blank(kept.enhanced_notes) ||
                           gone.enhanced_at_ms.value_or(-1) > kept.enhanced_at_ms.value_or(-1));
    if (enhanced_newer) {
        auto r = store.set_enhanced_notes(fica, gone.enhanced_notes, gone.enhanced_at_ms.value_or(0));
        if (!r) return falhou("melhorada", r.error(), fica, sai);
    }

    // 3-4. Transcript: the segments of `sai` that `fica` lacks, moved to `fica`'s start.
    auto mine = store.list_segments(fica);
    auto theirs = store.list_segments(sai);
    if (!theirs) return falhou("trechos", theirs.error(), fica, sai);
    std::vector<std::string> locais, chegando;
    if (mine)
        for (const auto& s : *mine) locais.push_back(s.text);
    for (const auto& s : *theirs) chegando.push_back(s.text);
    std::vector<storage::NewSegment> novos;
    for (auto i : faltantes(locais, chegando)) {
        const auto& s = (*theirs)[i];
        novos.push_back(storage::NewSegment{s.text, s.speaker, s.speaker_label,
                                            std::max<std::int64_t>(0, gone.started_at_ms + s.at_ms - kept.started_at_ms),
                                            s.source});
    }
    if (!novos.empty()) {
        auto r = store.append_segments(fica, novos);
        if (!r) return falhou("trechos", r.error(), fica, sai);
    }

    // Tips, question-thread messages and guests that only `sai` has.
    auto tips_here = store.list_tips(fica);
    auto tips_there = store.list_tips(sai);
    if (!tips_here) return falhou("dicas", tips_here.error(), fica, sai);
    if (!tips_there) return falhou("dicas", tips_there.error(), fica, sai);
    for (const auto& t : *tips_there) {
        bool known = std::any_of(tips_here->begin(), tips_here->end(),
                                 [&](const domain::Tip& h) { return chave_da_dica(h) == chave_da_dica(t); });
        if (known) continue;
        auto added = store.append_tip(fica, t.kind, t.severity, t.text, t.moment, t.at_ms);
        if (!added) return falhou("dicas", added.error(), fica, sai);
        if (t.answer) {
            auto answered = store.answer_tip(*added, *t.answer);
            if (!answered) return falhou("dicas", answered.error(), fica, sai);
        }
    }
    auto messages_here = store.list_messages(fica);
    auto messages_there = store.list_messages(sai);
    if (!messages_here) return falhou("mensagens", messages_here.error(), fica, sai);
    if (!messages_there) return falhou("mensagens", messages_there.error(), fica, sai);
    for (const auto& m : *messages_there) {
        bool known = std::any_of(messages_here->begin(), messages_here->end(), [&](const domain::ChatMessage& h) {
            return chave_da_mensagem(h) == chave_da_mensagem(m);
        });
        if (known) continue;
        auto added = store.append_message(fica, m.role, m.text, m.at_ms);
        if (!added) return falhou("mensagens", added.error(), fica, sai);
    }
    auto guests_here = store.meeting_guests(fica);
    auto guests_there = store.meeting_guests(sai);
    if (!guests_here) return falhou("convidados", guests_here.error(), fica, sai);
    if (!guests_there) return falhou("convidados", guests_there.error(), fica, sai);
    for (const auto& g : *guests_there) {
        bool known = std::any_of(guests_here->begin(), guests_here->end(), [&](const domain::Person& h) {
            return h.id == g.id || (g.email && !lower_email(g.email).empty() && lower_email(h.email) == lower_email(g.email));
        });
        if (known) continue;
        auto added = store.add_meeting_guest(fica, g.id, g.name, g.email, g.side);
        if (!added) return falhou("convidados", added.error(), fica, sai);
        if (g.image) {
            auto pictured = store.set_guest_image(fica, g.id, *g.image);
            if (!pictured) return falhou("convidados", pictured.error(), fica, sai);
        }
    }

    // 5. Everything is over: `sai` leaves this machine.
    (void)apagar_aqui(app, sai);
    // 6.
    log::info("sync", "duas cópias da mesma reunião nesta máquina viraram uma", {{"fica", fica}, {"sai", sai}});
    return true;
}

} // namespace zel::sync
