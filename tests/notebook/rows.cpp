// The rows these tests call: those of the modules they link.
#include "chat/commands.hpp"
#include "notebook/commands.hpp"
#include "support/command_rows.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() { return gathered_once({&chat::add_commands, &notebook::add_commands}); }

} // namespace zel::test
