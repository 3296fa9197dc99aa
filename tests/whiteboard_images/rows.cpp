// The rows these tests call: those of the modules they link.
#include "whiteboard_images/commands.hpp"
#include "support/command_rows.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() { return gathered_once({&whiteboard_images::add_commands}); }

} // namespace zel::test
