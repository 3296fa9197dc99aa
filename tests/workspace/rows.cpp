// The rows these tests call: those of the modules they link.
#include "auth/commands.hpp"
#include "directory/commands.hpp"
#include "graph/commands.hpp"
#include "groups/commands.hpp"
#include "meeting_types/commands.hpp"
#include "workspace/commands.hpp"
#include "support/command_rows.hpp"

namespace zel::test {

const lib::CommandIndex& command_rows() {
    return gathered_once({&auth::add_commands, &directory::add_commands, &graph::add_commands, &groups::add_commands,
                          &meeting_types::add_commands, &workspace::add_commands});
}

} // namespace zel::test
