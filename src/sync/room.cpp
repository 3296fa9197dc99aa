#include "sync/room.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "meetings/base/common.hpp"
#include "storage/store.hpp"

#include <stdexcept>

namespace zel::sync {

using boost::asio::awaitable;

void throw_exception_from_error(const ErroDaSala& e, const boost::source_location&) {
    throw std::runtime_error(e.texto);
}

void throw_exception_from_error(const FalhaDaMelhorada& e, const boost::source_location&) {
    throw std::runtime_error(e.texto);
}

namespace {

Texto<std::string> sala(std::string_view room, std::string_view tail = {}) {
    if (tail.empty()) return caminho({"live", "meetings", room});
    return caminho({"live", "meetings", room, tail});
}

} // namespace

awaitable<Texto<EstadoDaSala>> estado_da_sala(lib::AppHandle app, std::string room) {
    using R = Texto<EstadoDaSala>; // (spelt out: the state's first key reads from a text too)
    auto path = sala(room);
    if (!path) co_return R(boost::system::in_place_error, path.error());
    // 1-3.
    auto body = co_await ler_rota(app, std::move(*path));
    if (!body) co_return R(boost::system::in_place_error, body.error());
    // 4.
    auto state = json::from_text<EstadoDaSala>(*body);
    if (!state) co_return R(boost::system::in_place_error, state.error().message);
    co_return R(boost::system::in_place_value, std::move(*state));
}

awaitable<zel::Result<EstadoDaSala, ErroDaSala>> mudar_sala(lib::AppHandle app, std::string room, lib::Json change) {
    auto path = sala(room);
    if (!path) co_return ErroDaSala{ErroDaSala::Tipo::Falha, path.error()};
    // 1.
    auto reply = co_await pedir_ao_backend(app, "PATCH", *path, json::write(change));
    if (!reply) co_return ErroDaSala{ErroDaSala::Tipo::Falha, reply.error()};
    // 2.
    if (reply->ok()) {
        auto state = json::from_text<EstadoDaSala>(reply->body);
        if (!state) co_return ErroDaSala{ErroDaSala::Tipo::Falha, state.error().message};
        co_return std::move(*state);
    }
    // 3.
    if (recusa(reply->status)) {
        auto erro = json::from_text<Erro>(reply->body);
        co_return ErroDaSala{ErroDaSala::Tipo::Recusa, erro ? erro->error : std::string("recusado")};
    }
    // 4.
    co_return ErroDaSala{ErroDaSala::Tipo::Falha, respondeu(reply->status)};
}

namespace {

// `base`: none for a text sent alone, else the `baseAtMs` to send (a number or null).
awaitable<zel::Result<std::int64_t, FalhaDaMelhorada>> put_enhanced(lib::AppHandle app, std::string room,
                                                                    std::string text,
                                                                    std::optional<lib::Json> base) {
    using T = FalhaDaMelhorada::Tipo;
    auto path = sala(room, "enhanced");
    if (!path) co_return FalhaDaMelhorada{T::SemRede, path.error(), 0};
    // 1.
    lib::Json body = lib::Json::object();
    body["text"] = std::move(text);
    if (base) body["baseAtMs"] = std::move(*base);
    // 2.
    auto reply = co_await pedir_ao_backend(app, "PUT", *path, json::write(body));
    if (!reply) co_return FalhaDaMelhorada{T::SemRede, reply.error(), 0};
    // 3.
    if (reply->ok()) {
        auto answer = json::from_text<RespostaDaMelhorada>(reply->body);
        if (!answer) co_return FalhaDaMelhorada{T::SemRede, answer.error().message, 0};
        if (!answer->enhanced_at_ms) co_return FalhaDaMelhorada{T::SemRede, "resposta sem a versão", 0};
        co_return *answer->enhanced_at_ms;
    }
    // The one classification: on this route a 404 means the room keeps no copy.
    const auto problem = backend::api::classify(*reply, backend::api::RouteKind::Item);
    // 4.
    if (problem.kind == backend::api::Problem::Kind::Refused && problem.status == 404)
        co_return FalhaDaMelhorada{T::SemCopia, {}, 0};
    // 5.
    if (problem.refused_by_server()) {
        auto answer = json::from_text<RespostaDaMelhorada>(reply->body);
        if (!answer || !answer->error) co_return FalhaDaMelhorada{T::Recusado, "recusado", 0};
        if (*answer->error == "sem_copia") co_return FalhaDaMelhorada{T::SemCopia, {}, 0};
        if (*answer->error == "melhorada_mudou") {
            if (answer->enhanced_notes && answer->enhanced_at_ms)
                co_return FalhaDaMelhorada{T::Mudou, *answer->enhanced_notes, *answer->enhanced_at_ms};
            co_return FalhaDaMelhorada{T::Recusado, "melhorada_mudou", 0};
        }
        co_return FalhaDaMelhorada{T::Recusado, *answer->error, 0};
    }
    // 6.
    co_return FalhaDaMelhorada{T::SemRede, respondeu(reply->status), 0};
}

} // namespace

awaitable<zel::Result<std::int64_t, FalhaDaMelhorada>> gravar_melhorada(lib::AppHandle app, std::string room,
                                                                         std::string text,
                                                                         std::optional<std::int64_t> base_at_ms) {
    std::optional<lib::Json> base(base_at_ms ? lib::Json(*base_at_ms) : lib::Json(nullptr));
    co_return co_await put_enhanced(std::move(app), std::move(room), std::move(text), std::move(base));
}

awaitable<zel::Result<std::int64_t, FalhaDaMelhorada>> gravar_melhorada(lib::AppHandle app, std::string room,
                                                                         std::string text) {
    co_return co_await put_enhanced(std::move(app), std::move(room), std::move(text), std::nullopt);
}

namespace {

// The room's id against the local one: set when it differs; cleared only when the room
// speaks for the whole classification.
Pendente comparar(const std::optional<std::string>& room, const std::optional<std::string>& local, bool forcing) {
    if (room) return room != local ? Pendente::por(*room) : Pendente::nada();
    if (local && forcing) return Pendente::limpar();
    return Pendente::nada();
}

} // namespace

void aplicar_estado(const lib::AppHandle& app, const std::string& meeting_id, const EstadoDaSala& estado) {
    auto& store = app.state<storage::Store>();
    // 1.
    auto meeting = store.get_meeting(meeting_id);
    if (!meeting || !*meeting) return;
    const auto& m = **meeting;
    // 2.
    bool hidden_changed = false;
    if (estado.classification_hidden) {
        auto changed = store.set_classificacao_oculta(meeting_id, *estado.classification_hidden);
        hidden_changed = changed && *changed;
    }
    // 3.
    bool forcing = estado.classified_at.has_value() || estado.classification_hidden.value_or(false);
    // 4.
    auto projeto = comparar(estado.project_id, m.project_id, forcing);
    auto tipo = comparar(estado.meeting_type_id, m.meeting_type_id, forcing);
    auto grupo = comparar(estado.group_id, m.group_id, forcing);
    // 5.
    std::optional<std::string> titulo;
    if (estado.title) {
        auto t = lib::trim(*estado.title);
        if (!t.empty() && t != lib::trim(m.title)) titulo = std::string(t);
    }
    // 6.
    if (!titulo && projeto == Pendente::nada() && tipo == Pendente::nada() && grupo == Pendente::nada()) {
        if (hidden_changed) meetings::avisar(app);
        return;
    }
    // 7.
    log::info("sync", "a sala mudou a reunião — a cópia daqui acompanhou", {{"reuniao", meeting_id}});
    espelhar_da_sala(app, meeting_id, std::move(titulo), std::move(projeto), std::move(tipo), std::move(grupo));
}

namespace {

std::optional<std::optional<std::string>> coluna(const Pendente& p) {
    switch (p.tipo) {
    case Pendente::Tipo::Nada: return std::nullopt;
    case Pendente::Tipo::Limpar: return std::optional<std::string>();
    case Pendente::Tipo::Por: return std::optional<std::string>(p.id);
    }
    return std::nullopt;
}

} // namespace

void espelhar_da_sala(const lib::AppHandle& app, const std::string& meeting_id, std::optional<std::string> titulo,
                      Pendente projeto, Pendente tipo, Pendente grupo) {
    auto& store = app.state<storage::Store>();
    // 1-5. One write for all of them: a hidden classification never takes a project, type or
    // group from the room (each becomes a clear), and a blank title is no change.
    storage::MeetingFields fields;
    if (titulo) {
        auto t = lib::trim(*titulo);
        if (!t.empty()) fields.title = std::string(t);
    }
    fields.project_id = coluna(projeto);
    fields.meeting_type_id = coluna(tipo);
    fields.group_id = coluna(grupo);
    fields.hidden_clears = true;
    if (!fields.empty()) {
        auto r = store.update_meeting_fields(meeting_id, fields);
        if (!r) {
            const auto error = storage::text(r.error());
            if (fields.title) log::warn("sync", "a sala renomeou a reunião, o espelho não", {{"error", error}});
            if (fields.project_id) log::warn("sync", "a sala mudou o projeto, o espelho não", {{"error", error}});
            if (fields.meeting_type_id) log::warn("sync", "a sala mudou o tipo, o espelho não", {{"error", error}});
            if (fields.group_id) log::warn("sync", "a sala mudou o grupo, o espelho não", {{"error", error}});
        }
    }
    // 6.
    meetings::avisar(app);
}

bool aplicar_melhorada(const lib::AppHandle& app, const std::string& meeting_id, const EstadoDaSala& estado) {
    // 1.
    if (!estado.enhanced_notes || !estado.enhanced_at_ms || lib::blank(*estado.enhanced_notes)) return false;
    auto& store = app.state<storage::Store>();
    // 2.
    auto meeting = store.get_meeting(meeting_id);
    if (!meeting || !*meeting) return false;
    // 3-4. Only a strictly newer room version replaces the local notes.
    const auto& local = (*meeting)->enhanced_at_ms;
    if (local && *local >= *estado.enhanced_at_ms) return false;
    auto stored = store.set_enhanced_notes(meeting_id, *estado.enhanced_notes, *estado.enhanced_at_ms);
    if (!stored) {
        log::warn("sync", "não deu para gravar a melhorada da sala",
                  {{"error", storage::text(stored.error())}, {"reuniao", meeting_id}});
        return false;
    }
    log::info("sync", "a melhorada da sala chegou a esta cópia", {{"reuniao", meeting_id}});
    meetings::avisar(app);
    return true;
}

namespace {

awaitable<void> reler(lib::AppHandle app, std::string meeting_id) {
    auto& store = app.state<storage::Store>();
    // 1.
    auto room = co_await lib::run_blocking([&] { return store.live_room(meeting_id); });
    if (!room || !*room || (*room)->empty()) co_return;
    // 2.
    auto state = co_await estado_da_sala(app, **room);
    if (!state) {
        log::info("sync", "não deu para reler a sala depois do aviso", {{"error", state.error()}, {"reuniao", meeting_id}});
        co_return;
    }
    // 3.
    co_await lib::run_blocking([&] { aplicar_estado(app, meeting_id, *state); });
}

} // namespace

void reler_sala(const lib::AppHandle& app, const std::string& meeting_id) {
    app.spawn(reler(app, meeting_id));
}

awaitable<zel::Result<Mudanca, std::string>> mudar_reuniao(lib::AppHandle app, std::string meeting_id,
                                                                     lib::Json change) {
    auto store = app.try_state<storage::Store>();
    if (!store) co_return Mudanca::NaoEnviada;
    auto room = co_await lib::run_blocking([&] { return store->live_room(meeting_id); });
    if (!room || !*room || (*room)->empty()) co_return Mudanca::NaoEnviada;

    auto state = co_await mudar_sala(app, **room, std::move(change));
    if (!state) {
        if (state.error().tipo == ErroDaSala::Tipo::Recusa) co_return state.error().texto;
        log::warn("meetings", "a mudança não chegou à sala", {{"error", state.error().texto}, {"reuniao", meeting_id}});
        co_return std::string("sync_offline");
    }
    // The local copy follows the room's answer ("meetings:changed" comes with it).
    co_await lib::run_blocking([&] { aplicar_estado(app, meeting_id, *state); });
    lib::Json notice = lib::Json::object();
    notice["type"] = "meeting";
    notice["reclassified"] = true;
    (void)meetings::para_a_sala_de(app, meeting_id, notice);
    co_return Mudanca::Aplicada;
}

} // namespace zel::sync
