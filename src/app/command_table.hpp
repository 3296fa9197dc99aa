#pragma once
// The command table: every command the interface can call, gathered from the features' own
// rows, plus the rows whose bodies are not built yet (they answer "nao_implementado" after
// their arguments are read). The dispatcher, the list of commands still to build and the
// generated TypeScript module derive from it.
#include "lib/command_row.hpp"
#include "lib/ts_types.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zel::app {

using lib::Command;

// The table, in declared order (by owning area, then name).
const std::vector<Command>& command_table();

// The row named exactly `name` (byte for byte, 6 to 29 characters), or nullptr.
const Command* find_command(std::string_view name);

// The events the core sends, by name: declared by the features, or open until built.
const std::vector<lib::EventRow>& event_table();

// TypeScript declarations of the result types that rows without a body name as text.
const std::vector<lib::TsDecl>& unbuilt_result_types();

// The rows whose bodies are not built yet (gathered into the table).
void add_unbuilt(lib::CommandRows& rows);

// The TypeScript module of the interface: one typed function per command, the argument and
// result types, and the events with their payload types (web/src/generated/commands.ts).
std::string commands_typescript();

} // namespace zel::app
