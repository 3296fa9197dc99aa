#pragma once
// The window shell: the event loop that owns the windows, serves the embedded interface,
// carries page calls to the dispatcher and events back to the pages.
//
// Two shells behind one entry:
//  - GTK 3 + WebKitGTK: real windows, the interface served from the "zel://app/" scheme.
//  - headless: the same windows served over loopback HTTP with a WebSocket for calls and
//    events, guarded by a per-run secret (for machines without a display and for tests).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <memory>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/invoke.hpp"

namespace zel::shell {

struct ShellOptions {
    // The application the shell serves: its windows and event sink become the shell's for
    // the run, its runtime carries the shell's tasks.
    lib::AppHandle app;

    // true: the loopback shell; false: GTK windows (needs a display).
    bool headless = false;

    // The command line of this launch (argv[0] included); handed to the running instance
    // on a second launch and reused by a process restart.
    std::vector<std::string> args;

    // The per-user application data directory (database, logs, web storage). The web
    // storage lives under "<data_dir>/webview"; the single-instance socket in it too.
    std::filesystem::path data_dir;

    // Product identity, for window titles and the window shell's "app" service.
    std::string product_name = "ZEL Desktop";
    std::string version = "1.0.27";
    std::string identifier = "app.zel.desktop";

    // The main window as the embedded configuration describes it.
    std::string main_title = "Velmora OS";
    int main_width = 1180;
    int main_height = 760;
    int main_min_width = 900;
    int main_min_height = 600;

    // The application's dispatcher: every page call that is not a built-in service; and
    // which of its commands are asynchronous (those may be dispatched from any thread).
    lib::InvokeHandler invoke;
    std::function<bool(std::string_view)> is_async;

    // The application's setup step: runs once on the loop thread after the main window
    // exists and before any page call is handled. An error text abandons start-up (it goes
    // to standard error and `run` returns 1).
    std::function<std::optional<std::string>()> setup;
};

// Runs the shell on the calling thread (which becomes the event-loop thread) until the
// program quits. Returns the process exit status; 0 also when this launch only handed over
// to an instance already running. After a restart was asked for (`restart_requested`), the
// caller ends the run in order and starts the program again.
int run(ShellOptions options);

// Whether GTK windows can be opened here (a display is reachable).
bool display_available();

// Asks the running shell to restart the program: the loop ends as on quitting (the exit
// hooks run), `run` returns, and its caller starts the program again with the same arguments.
void request_restart();
bool restart_requested();

// Asks the running shell to quit.
void request_exit(int status = 0);

} // namespace zel::shell
