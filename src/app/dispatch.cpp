/*
 * Looks each call's name up in an index built once over the command table and runs the row found;
 * a name without a row is answered with an error reply.
 */
#include "app/dispatch.hpp"

#include "app/command_table.hpp"
#include "lib/dispatch.hpp"

namespace zel::app {

const Command* find_command(std::string_view name) {
    static const lib::CommandIndex index(command_table());
    return index.find(name);
}

bool dispatch(const lib::AppHandle& app, lib::Call& call) {
    const Command* command = find_command(call.command);
    if (command == nullptr) return false;
    lib::run(*command, app, call);
    return true;
}

void invoke_handler(const lib::AppHandle& app, lib::Call call) {
    if (dispatch(app, call)) return;
    // A call without a respond function gets no answer at all.
    if (call.respond) call.respond(lib::Reply{false, lib::Json(lib::not_found_text(call.command))});
}

} // namespace zel::app
