#pragma once
// The plug-in commands a plug-in page reaches through the interface's plug-in host: the list
// and manifests, the API relay and links, the plug-in's data, its notes and file saving.
#include "lib/command_row.hpp"
#include "shell/dialogs.hpp"

#include <functional>

namespace zel::plugins {

void add_commands(lib::CommandRows& rows);

// Tests: shows the save dialog in place of the shell (empty: the shell's again).
void set_save_dialog_for_tests(std::function<void(shell::SaveDialog, shell::SaveDone)> dialog);

} // namespace zel::plugins
