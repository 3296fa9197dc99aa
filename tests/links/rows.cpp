// The rows these tests call: the links module's.
#include "links/commands.hpp"
#include "support/command_rows.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() { return gathered_once({&links::add_commands}); }

} // namespace zel::test
