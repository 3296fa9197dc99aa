// Writes the interface's command module from the command table and the declared events.
#include "app/command_table.hpp"
#include "shell/services.hpp"
#include "updater/updater.hpp"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zel::app {

namespace {

std::string camel(std::string_view snake) {
    std::string out;
    bool upper = false;
    for (char c : snake) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
    }
    return out;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The parameter list and the body of one row's function, after its name.
std::string typed_call(const Command& c, lib::TsTypes& records, std::string_view indent) {
    std::string fields;
    bool any_required = false;
    for (const auto& p : c.params) {
        std::string type = p.ts(records);
        fields += " " + std::string(p.key) + (p.optional ? "?: " : ": ") + type + ";";
        any_required = any_required || !p.optional;
    }
    std::string result = c.result ? c.result(records) : std::string(c.result_text);
    std::ostringstream out;
    out << "(";
    if (!fields.empty()) out << "args: {" << fields << " }" << (any_required ? "" : " = {}");
    out << "): Promise<" << result << "> {\n"
        << indent << "  return invoke(" << quoted(c.name) << ", " << (fields.empty() ? "{}" : "args") << ") as Promise<"
        << result << ">;\n"
        << indent << "}";
    return out.str();
}

} // namespace

std::string commands_typescript() {
    // First the records met in arguments: the core reads those, and they keep their readable form.
    lib::TsTypes arguments;
    for (const auto& c : command_table())
        for (const auto& p : c.params) p.ts(arguments);
    std::vector<std::string> read;
    for (const auto& d : arguments.decls()) read.push_back(d.name);
    lib::TsTypes records;
    records.set_read(std::move(read));
    std::ostringstream functions;
    for (const auto& c : command_table())
        functions << "export function " << camel(c.name) << typed_call(c, records, "") << "\n\n";
    // The shell's services, grouped by service: `services.window.startDragging()`.
    std::map<std::string, std::vector<const Command*>> by_service;
    for (const auto* table : {&shell::service_rows(), &updater::service_rows()}) {
        for (const auto& c : *table) {
            auto name = c.name.substr(std::string_view("plugin:").size());
            by_service[std::string(name.substr(0, name.find('|')))].push_back(&c);
        }
    }
    std::ostringstream services;
    for (const auto& [service, rows] : by_service) {
        services << "  " << service << ": {\n";
        for (const Command* c : rows)
            services << "    " << camel(c->name.substr(c->name.find('|') + 1)) << typed_call(*c, records, "    ") << ",\n";
        services << "  },\n";
    }
    std::ostringstream events;
    for (const auto& e : event_table()) {
        std::string payload = e.payload ? e.payload(records) : std::string(e.payload_text);
        events << "  " << quoted(e.name) << ": " << payload << ";\n";
    }

    std::ostringstream out;
    out << "// Generated from the core's command table by tools/gen_commands_ts. Do not edit by hand:\n"
        << "// change a feature's rows or events and run the tool again.\n"
        << "import { invoke } from \"../lib/bridge\";\n\n"
        << "export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };\n"
        << "export type JsonObject = { [key: string]: JsonValue };\n\n"
        << "/** A value a server sent, handed over as it came: `T` names the members the page reads (each may be\n"
        << " * missing) and every other member is kept, or the value is no object (null for an empty reply). */\n"
        << "export type Sent<T> = T | null | boolean | number | string | JsonValue[];\n\n"
        << "/** The members of a value a server sent: the value itself when it is an object, else none. */\n"
        << "export function membersOf<T extends object>(value: Sent<T>): T {\n"
        << "  return value !== null && typeof value === \"object\" && !Array.isArray(value) ? value : ({} as T);\n"
        << "}\n\n"
        << "// ---- records ----\n\n";
    for (const auto& d : records.decls()) out << "export type " << d.name << " = " << d.definition << ";\n";
    out << "\n// ---- results of commands still to build ----\n\n";
    for (const auto& d : text_result_types())
        if (!records.has(d.name)) out << "export type " << d.name << " = " << d.definition << ";\n";
    out << "\n// ---- commands ----\n\n" << functions.str();
    out << "// ---- the window shell's services (\"plugin:<service>|<command>\") ----\n\n"
        << "export const services = {\n" << services.str() << "} as const;\n\n";

    out << "export const commandNames = [\n";
    for (const auto& c : command_table()) out << "  " << quoted(c.name) << ",\n";
    out << "] as const;\nexport type CommandName = (typeof commandNames)[number];\n\n";

    out << "// ---- events ----\n\nexport type EventPayloads = {\n" << events.str();
    out << "};\nexport type EventName = keyof EventPayloads;\nexport const eventNames = [\n";
    for (const auto& e : event_table()) out << "  " << quoted(e.name) << ",\n";
    out << "] as const satisfies readonly EventName[];\n";
    return out.str();
}

} // namespace zel::app
