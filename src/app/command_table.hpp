#pragma once
// The command table: every command the interface can call, gathered from the features' own
// rows. The dispatcher and the generated TypeScript module derive from it.
#include "lib/command_row.hpp"
#include "lib/ts_types.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zel::app {

using lib::Command;

// The table, in declared order (by owning area, then name).
const std::vector<Command>& command_table();

// The row named exactly `name` (byte for byte), or nullptr.
const Command* find_command(std::string_view name);

// The events the core sends, by name, as the features declare them.
const std::vector<lib::EventRow>& event_table();

// TypeScript declarations of the result types that rows name as text.
const std::vector<lib::TsDecl>& text_result_types();

// The TypeScript module of the interface: one typed function per command, the argument and
// result types, and the events with their payload types (web/src/generated/commands.ts).
std::string commands_typescript();

} // namespace zel::app
