// The workspace's command row: the only file of the module that takes the command glue.
#include "workspace/commands.hpp"

#include "lib/command.hpp"
#include "workspace/command_bodies.hpp"

namespace zel::workspace {

void add_commands(lib::CommandRows& rows) {
    rows.add(lib::command<&sync_workspace>("sync_workspace", lib::async, lib::Area::Accounts));
}

} // namespace zel::workspace
