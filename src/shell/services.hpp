#pragma once
// The window shell's built-in services, called by pages as "plugin:<service>|<command>".
// Every such call is judged against the permission table first; the application's own
// commands (plain names) go to the dispatcher unjudged.
//
// The shell provides "event", "window", "webview", "process", "app" and "notification";
// other modules add theirs ("updater", registered at start-up) with `register_service`.
#include "lib/invoke.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zel::shell {

struct ServiceCall {
    std::string command;      // the part after "|"
    lib::Json args;           // the call's arguments (an object)
    std::string window_label; // the calling window
    std::function<void(lib::Reply)> respond; // exactly once, from any thread
    std::uint64_t page = 0;   // the calling page (one load of that window)
};

using ServiceHandler = std::function<void(ServiceCall)>;

// The application's dispatcher for the calls that are not built-in services, and which of
// its commands run asynchronously (set by `run`).
void set_dispatcher(lib::InvokeHandler invoke, std::function<bool(std::string_view)> is_async);

// Whether a page call may go to the dispatcher from any thread (an asynchronous command).
bool runs_off_loop(std::string_view command);

// A new number for one load of one window's page (unique in the run).
std::uint64_t next_page_number();

// Installs (or replaces) the handler of one service. A handler that does not know the
// command answers `command_not_found(call.command)`.
void register_service(std::string_view service, ServiceHandler handler);

// The error replies of the bridge, as JSON strings.
lib::Reply command_not_found(std::string_view name);   // "Command <name> not found"
lib::Reply not_allowed(std::string_view full_name);    // "Command <full name> not allowed by ACL"

// Opens an address with the system's default handler when its scheme is http, https,
// mailto or tel; false otherwise or when nothing could be started.
bool open_external(std::string_view url);

} // namespace zel::shell
