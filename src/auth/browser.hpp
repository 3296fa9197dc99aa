#pragma once
// Opens a URL in the user's default browser: `xdg-open <url>` started with an argument
// vector (no shell), an allow-listed environment and no descriptor of the app but
// standard input, output and error (lib::spawn). In development builds the setting
// ZEL_BROWSER names another program, called with the URL as its one argument. Desktop
// programs (the sound settings, say) start the same way. The openers are the application's:
// a test installs its own in its application. A started program's exit is collected by the
// application's reaper.
#include "lib/app_handle.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace zel::auth {

// Success once the URL was handed over (the program started); an I/O error otherwise.
using BrowserOpener = std::function<std::error_code(const std::string& url)>;

std::error_code open_browser(const lib::AppHandle& app, const std::string& url);
void set_browser_opener(const lib::AppHandle& app, BrowserOpener opener); // empty: back to the default

// Starts a desktop program with its arguments (`argv[0]` looked up on PATH when it holds no
// '/'), detached, with the allow-listed environment. Success once it started.
using ProgramOpener = std::function<std::error_code(const std::vector<std::string>& argv)>;
std::error_code open_program(const lib::AppHandle& app, const std::vector<std::string>& argv);
void set_program_opener(const lib::AppHandle& app, ProgramOpener opener); // empty: back to the default

// Starts a program the same way and waits up to `wait` for it to end: a non-zero exit is an
// I/O error; one still running counts as started (and is reaped later).
std::error_code start_and_wait(const lib::AppHandle& app, const std::vector<std::string>& argv,
                               std::chrono::milliseconds wait);
// `start_and_wait`, unless a test installed its own document opener.
std::error_code open_and_wait(const lib::AppHandle& app, const std::vector<std::string>& argv,
                              std::chrono::milliseconds wait);
void set_document_opener(const lib::AppHandle& app, ProgramOpener opener); // empty: back to the default

// "NotFound", "PermissionDenied", … for the `kind` field of log lines.
std::string io_error_kind(const std::error_code& ec);

} // namespace zel::auth
