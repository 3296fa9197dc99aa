#pragma once
// What the core does with the reports of the application and of its windows.
//
// The program keeps running in the background: closing the main window only hides it, a
// second launch brings it back, and quitting stops only the plug-ins' engines and AI streams.
// Handlers run on the shell's event-loop thread, one event at a time.
#include "lib/app_handle.hpp"
#include "lib/windows.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::shell {

enum class WindowEventKind { Resized, Moved, CloseRequested, Destroyed, Focused, ScaleFactorChanged, ThemeChanged };

struct WindowEvent {
    WindowEventKind kind;
    lib::Extent size;      // Resized: the new inner size (logical pixels)
    lib::Point position;   // Moved: the new outer position (logical pixels)
    bool focused = false;  // Focused: gained (true) or lost (false)
    // CloseRequested: a handler sets it to keep the window open.
    bool prevent_close = false;
};

using WindowHandler = std::function<void(WindowEvent&)>;

using lib::PageLoadStage;

// One handler per window label; attaching again replaces it. A window without a handler
// closes normally.
void attach_window_handler(std::string_view label, WindowHandler handler);
void detach_window_handler(std::string_view label);
// Called by the shells on the loop thread for every event of a window of `app`.
void deliver_window_event(const lib::AppHandle& app, std::string_view label, WindowEvent& event);

// Work of other modules that the handlers below call. Each slot may stay empty (nothing to
// do yet); modules fill theirs once at start-up.
struct AppHooks {
    std::function<void()> overlay_sync;                  // re-decide the floating windows
    std::function<void()> viewer_reposition;             // keep an open viewer over its area
    std::function<void()> viewer_close;                  // close every document viewer window
    std::function<void(std::uint64_t)> viewer_forget;    // viewer n's window is gone: clear its record if current
    std::function<void()> stop_plugin_engines;           // end every running plug-in engine
    std::function<void()> stop_plugin_ai;                // abort every plug-in AI task
};
void update_hooks(const std::function<void(AppHooks&)>& change);

// The main window's handler: Resized / Moved keep the viewer in place, CloseRequested hides
// the window (never closes it), focus changes re-sync the floating windows.
void on_main_window_event(const lib::AppHandle& app, WindowEvent& event);

// The handler of one document viewer window ("visualizador-<number>").
WindowHandler viewer_window_handler(const lib::AppHandle& app, std::uint64_t number);

// A webview started or finished loading a page: a load of "main" stops the plug-ins' work.
void on_page_load(std::string_view label, PageLoadStage stage);

// The program was launched again: arguments and working directory are ignored; the main
// window comes to the front.
void on_second_instance(const std::vector<std::string>& args, const std::string& cwd);

// The event loop is about to end.
void on_exit();

// Restores, shows and focuses the main window, then re-syncs the floating windows.
void show_main_window();

// The floating windows' sync, at once or 250 ms later (a task of `app`).
void overlay_sync();
void overlay_sync_later(const lib::AppHandle& app);

// The plug-in stops (each a no-op until the plug-in code fills its hook).
void stop_all_plugin_engines();
void stop_all_plugin_ai();

// A label of a document viewer window: at least 13 characters beginning "visualizador-".
bool is_viewer_label(std::string_view label);

} // namespace zel::shell
