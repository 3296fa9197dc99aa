// The rows these tests call: those of the modules they link.
#include "board_images/commands.hpp"
#include "support/command_rows.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() { return gathered_once({&board_images::add_commands}); }

} // namespace zel::test
