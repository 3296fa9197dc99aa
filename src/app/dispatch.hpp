#pragma once
// The application's dispatcher: the command table's rows run by the row runner
// (lib/dispatch.hpp).
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "lib/invoke.hpp"

namespace zel::app {

// Dispatches one call for `app`: false (and the call untouched) when no command has its
// name; otherwise the call is answered exactly once, now (immediate) or from a task on the
// runtime (asynchronous).
bool dispatch(const lib::AppHandle& app, lib::Call& call);

// What the window shells hand every page call to: `dispatch` for the application `app::run`
// made, "Command {} not found" for a name outside the table.
void invoke_handler(const lib::AppHandle& app, lib::Call call);

} // namespace zel::app
