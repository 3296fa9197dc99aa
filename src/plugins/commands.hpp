#pragma once
// The plug-in commands a plug-in page reaches through the interface's plug-in host: the list
// and manifests, the API relay and links, the plug-in's data, its notes and file saving.
#include "lib/command_row.hpp"

namespace zel::plugins {

void add_commands(lib::CommandRows& rows);

} // namespace zel::plugins
