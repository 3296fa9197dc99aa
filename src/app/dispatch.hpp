#pragma once
// The dispatcher: name matching, the states a row needs, running the body (here for
// immediate commands, in a task on the runtime for asynchronous ones) and answering exactly
// once. A body that throws is a bug: it is logged and answered "interno".
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "lib/invoke.hpp"

namespace zel::app {

// Dispatches one call for `app`: false (and the call untouched) when no command has its
// name; otherwise the call is answered exactly once, now (immediate) or from a task on the
// runtime (asynchronous).
bool dispatch(const lib::AppHandle& app, lib::Call& call);

// Runs one row for a call whose name already matched it (the glue behind `dispatch`).
void run(const lib::Command& command, const lib::AppHandle& app, lib::Call& call);

// What the window shells hand every page call to: `dispatch` for the application `app::run`
// made, "Command {} not found" for a name outside the table.
void invoke_handler(const lib::AppHandle& app, lib::Call call);

} // namespace zel::app
