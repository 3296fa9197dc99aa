#include "meetings/base/common.hpp"

#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "meetings/base/events.hpp"
#include "meetings/base/open_rooms.hpp"

#include <algorithm>
#include <optional>

namespace zel::meetings {

void notify_changed(const lib::AppHandle& app) {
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

lib::Json with_sorted_keys(const lib::Json& value) {
    if (value.is_array()) {
        lib::Json out = lib::Json::array();
        for (const auto& item : value) out.push_back(with_sorted_keys(item));
        return out;
    }
    if (!value.is_object()) return value;
    std::vector<std::pair<std::string, const lib::Json*>> members;
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
    // Byte order (std::string compares as unsigned bytes); a repeated key keeps its last value.
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    lib::Json out = lib::Json::object();
    for (const auto& [key, item] : members) out[key] = with_sorted_keys(*item);
    return out;
}

bool send_to_room(const lib::AppHandle& app, std::string_view meeting_id, const lib::Json& message) {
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
    auto text = json::write(with_sorted_keys(message));
    return sender->try_send(std::move(text)) == lib::SendStatus::sent;
}

} // namespace zel::meetings
