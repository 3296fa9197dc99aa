// The rows these tests call: those of the modules they link.
#include "local_boards/commands.hpp"
#include "support/command_rows.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() { return gathered_once({&local_boards::add_commands}); }

} // namespace zel::test
