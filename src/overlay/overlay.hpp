#pragma once
// The floating windows' life in the core: how they are built, the screen and corner they go to,
// when the mascot and the tips column appear, the follow task during a recording, bringing the
// main window back, and the navigation guard that pins each one to its page.
#include "lib/app_handle.hpp"
#include "overlay/placement.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zel::overlay {

// Labels of the floating windows.
inline constexpr std::string_view mascot_label = "buddy";
inline constexpr std::string_view invitation_label = "invite";
inline constexpr std::string_view tips_label = "copilot-toasts";

// The mascot's window size (logical pixels): what the window manager gives it in the end.
inline constexpr lib::Extent mascot_size{92, 62};

// Re-decides the mascot and the tips column from the recording and the main window's state.
// Runs on the window shell's thread and on tasks; two may overlap.
void sync(const lib::AppHandle& app);

// A recording has started (`started`) or its state changed: sync, and with `started` the
// follow task, unless one runs already.
void on_recording(const lib::AppHandle& app, bool started);

// Unminimises, shows and focuses the main window (each failure ignored), then syncs.
void show_main_window(const lib::AppHandle& app);

// The screen for a floating window: the main window's, else the primary one.
std::optional<WorkArea> work_area_for(const lib::AppHandle& app);

// The mascot's rectangle in physical pixels while its window shows: at its position, of its
// final size (a window just made may still report the size it was made with).
std::optional<PhysicalRect> visible_mascot_rect(const lib::AppHandle& app);

// Puts the invitation, `height` logical pixels high, in its corner, above the mascot when the
// two would meet.
void place_invitation(const lib::AppHandle& app, double height);

// Puts a shown invitation in its place again at its own height: the mascot came into view.
void place_shown_invitation(const lib::AppHandle& app);

// Creates the invitation window once (hidden until its page reports a height).
void create_invitation(const lib::AppHandle& app);

// A navigation guard for a new floating window showing `page`: it lets the first address
// and reloads of it through and refuses every other address.
std::function<bool(std::string_view url)> page_guard(std::string page);

// The settings every floating window is created with.
lib::WindowSpec floating_window_spec(std::string_view label, std::string page, lib::Extent size);

// Makes a floating window (hidden) visible on every workspace; false, with `failure_text` logged at
// warn, when it could not be made.
bool create_floating(const lib::AppHandle& app, std::string_view label, std::string page, lib::Extent size,
                     std::string_view failure_text);

} // namespace zel::overlay
