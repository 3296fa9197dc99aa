#pragma once
// Command bodies that hand addresses to the system: links of the interface and the page
// where the installer can be downloaded by hand.
#include "lib/commands.hpp"

#include <string>

namespace zel::commands::links {

// `url`: opened in the system's default handler when it is an absolute URL of an accepted
// scheme; "parametro_invalido" otherwise, "interno" when the system fails to open it.
lib::Answer open_link(lib::Args& args);

// Opens `<backend>/baixar/linux`; the opener's error text when the system fails.
lib::Answer open_manual_download(lib::Args& args);

// The manual download page for the configured backend.
std::string manual_download_url();

} // namespace zel::commands::links
