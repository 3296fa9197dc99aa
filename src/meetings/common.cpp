#include "meetings/common.hpp"

#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "meetings/room_state.hpp"
#include "meetings/events.hpp"
#include "meetings/open_rooms.hpp"
#include "storage/store.hpp"

#include <algorithm>
#include <optional>

namespace zel::meetings {

void avisar(const lib::AppHandle& app) {
    try {
        lib::emit(app, meetings_changed, nullptr);
    } catch (...) {
        // a failed notice changes nothing
    }
}

std::string to_ui(std::string_view op, storage::StorageError error) {
    log::warn("meetings", "operação de banco falhou", {{"op", op}, {"error", storage::text(error)}});
    return std::string(storage::code(error));
}

lib::Json com_chaves_em_ordem(const lib::Json& value) {
    if (value.is_array()) {
        lib::Json out = lib::Json::array();
        for (const auto& item : value) out.push_back(com_chaves_em_ordem(item));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<std::pair<std::string, const lib::Json*>> members;
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
    // Byte order (std::string compares as unsigned bytes); a repeated key keeps its last value.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    lib::Json out = lib::Json::object();
    for (const auto& [key, item] : members) out[key] = com_chaves_em_ordem(*item);
    return out;
}

bool para_a_sala_de(const lib::AppHandle& app, std::string_view meeting_id, const lib::Json& message) {
    auto& rooms = open_rooms(app);
    auto recording = rooms.of(Holder::Recording);
    auto note = rooms.of(Holder::Note);
    std::optional<stt::TextSender> sender;
    if (recording && recording->meeting_id == meeting_id) {
        // 1. The recording of this meeting carries its room messages.
        if (!recording->sender) return false;
        sender = std::move(recording->sender);
    } else if (note && note->meeting_id == meeting_id) {
        // 2. The note followed without recording.
        if (!note->sender) return false;
        sender = std::move(note->sender);
    } else {
        // 3. Nothing of this meeting is open.
        if (recording || note)
            log::warn("meetings", "recusado: a sala aberta é de outra reunião", {{"reuniao", meeting_id}});
        return false;
    }
    // 4. Offered without waiting: a full or closed queue drops it.
    auto text = json::write(com_chaves_em_ordem(message));
    return sender->try_send(std::move(text)) == lib::SendStatus::sent;
}

boost::asio::awaitable<boost::system::result<Mudanca, std::string>> mudar_reuniao(lib::AppHandle app,
                                                                                  std::string meeting_id,
                                                                                  lib::Json change) {
    // 1. Without a room the caller changes the meeting here.
    auto store = app.try_state<storage::Store>();
    if (!store) co_return Mudanca::NaoEnviada;
    auto room = co_await lib::run_blocking([&] { return store->live_room(meeting_id); });
    if (!room || !*room || (*room)->empty()) co_return Mudanca::NaoEnviada;

    // 2. The room first.
    auto estado = co_await mudar_sala(app, **room, std::move(change));
    if (!estado) {
        const auto& e = estado.error();
        // 4. Refused: the server's code, no log line.
        if (e.kind == ErroDaSala::Kind::Recusa) co_return e.text;
        // 5. It did not get there.
        log::warn("meetings", "a mudança não chegou à sala", {{"error", e.text}, {"reuniao", meeting_id}});
        co_return std::string("sync_offline");
    }
    // 3. The local copy follows the room's answer; the room hears that it changed.
    co_await lib::run_blocking([&] { aplicar_estado(app, meeting_id, *estado); });
    lib::Json notice = lib::Json::object();
    notice["type"] = "meeting";
    notice["reclassified"] = true;
    (void)para_a_sala_de(app, meeting_id, notice);
    co_return Mudanca::Aplicada;
}

} // namespace zel::meetings
