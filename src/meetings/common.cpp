#include "meetings/common.hpp"

#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "meetings/events.hpp"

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

bool para_a_sala_de(const lib::AppHandle&, std::string_view, const lib::Json&) {
    // No room socket is kept open by this build yet (recording and the shared-note follower
    // register theirs here when they exist): nothing to queue on.
    return false;
}

} // namespace zel::meetings
