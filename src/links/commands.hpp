#pragma once
// Links of the interface and the page where the installer can be downloaded by hand: both
// handed to the system's opener.
#include "lib/command_row.hpp"

#include <string>

namespace zel::links {

void add_commands(lib::CommandRows& rows);

// The manual download page for the configured backend: `<backend>/baixar/linux`.
std::string manual_download_url();

} // namespace zel::links
