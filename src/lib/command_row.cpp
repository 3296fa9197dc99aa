#include "lib/command_row.hpp"

namespace zel::lib {

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string wrap_refusal(std::string_view key, std::string_view command, std::string_view inner) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(inner);
}

std::string missing_key_text(std::string_view key, std::string_view command) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_text(std::string_view key, std::string_view command) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

std::string state_not_managed_text(std::string_view key, std::string_view command) {
    return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
}

} // namespace zel::lib
