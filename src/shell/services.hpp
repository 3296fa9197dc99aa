#pragma once
// The window shell's built-in services, called by pages as "plugin:<service>|<command>":
// "event", "window", "webview", "process", "app" and "notification". Each command is a row of
// the same kind as the application's commands (lib/command.hpp): its body's signature is the
// contract, its arguments are read by the same glue, and the interface's generated module has
// a typed function for it. Other modules add services of their own ("updater") as rows too,
// with `add_service_rows` at start-up. Every such call is judged against the permission table
// first; the application's own commands (plain names) go to the dispatcher unjudged.
#include "lib/command_row.hpp"
#include "lib/app_handle.hpp"
#include "lib/invoke.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::shell {

// The rows of the built-in services, by full name ("plugin:window|close").
const std::vector<lib::Command>& service_rows();

// Adds the rows of a service another module provides ("plugin:updater|check"): judged and run
// like the built-in ones, an asynchronous row answering when its coroutine ends. The rows live
// as long as the program (a module's static table); a name the shell already has is refused.
void add_service_rows(const std::vector<lib::Command>& rows);

// The application's dispatcher for the calls that are not built-in services, and which of
// its commands run asynchronously (set by `run`).
void set_dispatcher(lib::InvokeHandler invoke, std::function<bool(std::string_view)> is_async);

// Whether a page call may go to the dispatcher from any thread (an asynchronous command).
bool runs_off_loop(std::string_view command);

// A new number for one load of one window's page (unique in the run).
std::uint64_t next_page_number();

// The error replies of the bridge, as JSON strings.
lib::Reply command_not_found(std::string_view name);   // "Command <name> not found"
lib::Reply not_allowed(std::string_view full_name);    // "Command <full name> not allowed by ACL"

// Opens an address with the system's default handler when its scheme is http, https,
// mailto or tel; false otherwise or when nothing could be started.
bool open_external(const lib::AppHandle& app, std::string_view url);

} // namespace zel::shell
