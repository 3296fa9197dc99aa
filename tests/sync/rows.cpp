// The rows these tests call: those of the modules they link.
#include "groups/commands.hpp"
#include "sync/commands.hpp"
#include "support/command_rows.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() { return gathered_once({&groups::add_commands, &sync::add_commands}); }

} // namespace zel::test
