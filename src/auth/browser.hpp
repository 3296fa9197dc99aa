#pragma once
// Opens a URL in the user's default browser: `xdg-open <url>` started with an argument
// vector (no shell), an allow-listed environment and no descriptor of the app but
// standard input, output and error (lib::spawn). In development builds the setting
// ZEL_BROWSER names another program, called with the URL as its one argument. Tests may
// install their own opener.
#include <functional>
#include <string>
#include <system_error>

namespace zel::auth {

// Success once the URL was handed over (the program started); an I/O error otherwise.
using BrowserOpener = std::function<std::error_code(const std::string& url)>;

std::error_code open_browser(const std::string& url);
void set_browser_opener(BrowserOpener opener); // empty: back to the default

// "NotFound", "PermissionDenied", … for the `kind` field of log lines.
std::string io_error_kind(const std::error_code& ec);

} // namespace zel::auth
