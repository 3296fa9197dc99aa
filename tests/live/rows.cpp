// The rows these tests call: those of the modules they link.
#include "live/commands.hpp"
#include "meetings/commands.hpp"
#include "shared_note/commands.hpp"
#include "support/command_rows.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() { return gathered_once({&live::add_commands, &meetings::add_commands, &shared_note::add_commands}); }

} // namespace zel::test
