/*
 * Judges a call's arguments against a row's declared parameters and words the refusals; check_args
 * takes the keys in declared order through find_arg and stops at the first refusal.
 */
#include "lib/command_row.hpp"

#include "domain/json/strict.hpp"
#include "lib/invoke.hpp"

namespace zel::lib {

ArgLookup find_arg(const Command& row, const Param& p, const Call& call) {
    // A bytes payload carries no keys, so even an optional parameter is refused here; a row
    // without parameters never gets this far.
    if (call.bytes_payload) return {nullptr, wrap_refusal(p.key, row.name, bytes_payload_text(p.key, row.name))};
    // Arguments that are not an object count as having no keys: optional ones pass as missing,
    // required ones are refused.
    const Json* found = call.args.is_object() ? json::find(call.args, p.key) : nullptr;
    if (found == nullptr && !p.optional) return {nullptr, wrap_refusal(p.key, row.name, missing_key_text(p.key, row.name))};
    return {found, std::nullopt};
}

std::optional<std::string> check_args(const Command& row, const Call& call) {
    for (const auto& p : row.params) {
        auto found = find_arg(row, p, call);
        if (found.refusal) return found.refusal;
        std::string error;
        // The value is nullptr for a missing optional key, so a check must accept that; a
        // parameter without a check passes once looked up.
        if (p.check && !p.check(found.value, error)) return wrap_refusal(p.key, row.name, error);
    }
    return std::nullopt;
}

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

// The dispatcher sends this text as it stands, without the wrap_refusal prefix.
std::string state_not_managed_text(std::string_view key, std::string_view command) {
    return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
}

} // namespace zel::lib
