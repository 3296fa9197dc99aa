// The rows these tests call: those of the modules they link.
#include "enhance/commands.hpp"
#include "meetings/commands.hpp"
#include "support/command_rows.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() { return gathered_once({&enhance::add_commands, &meetings::add_commands}); }

} // namespace zel::test
