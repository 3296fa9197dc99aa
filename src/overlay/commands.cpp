// Command bodies of the floating windows: the mascot's four, the size reports of the
// invitation and the tips column, accepting an invitation and bringing the main window back.
#include "overlay/commands.hpp"

#include "lib/command.hpp"
#include "lib/emit.hpp"
#include "lib/runtime.hpp"
#include "overlay/events.hpp"
#include "overlay/overlay.hpp"
#include "overlay/watcher.hpp"
#include "storage/store.hpp"

#include <array>

namespace zel::overlay {

namespace {

using boost::asio::awaitable;
using Done = lib::Outcome<void>;

// Below this height (logical pixels) a self-sizing window has nothing to show.
constexpr double min_height = 8;

// Sizes a self-sizing floating window to its page's content, puts it in its corner and shows it;
// hides it when the content is shorter than 8 pixels.
void fit_to_content(const lib::AppHandle& app, std::string_view label, double width, double height,
                    PhysicalPoint (*corner)(const lib::AppHandle&, const WorkArea&, double)) {
    auto& w = app.windows();
    if (!w.exists(label)) return;
    if (!(height >= min_height)) {
        w.hide(label);
        return;
    }
    w.set_size(label, {width, height});
    if (auto t = work_area_for(app)) w.set_position(label, logical(corner(app, *t, height), t->scale));
    w.show(label);
    w.set_always_on_top(label, true);
}

awaitable<Done> invite_size(lib::AppHandle app, double height) {
    fit_to_content(app, invitation_label, 360, height, [](const lib::AppHandle& a, const WorkArea& t, double h) {
        return invitation_corner(t, h, visible_mascot_rect(a));
    });
    co_return Done{};
}

awaitable<Done> copilot_toasts_size(lib::AppHandle app, double height) {
    fit_to_content(app, tips_label, 336, height,
                   [](const lib::AppHandle&, const WorkArea& t, double) { return tips_corner(t); });
    co_return Done{};
}

// The invitation was taken: the main window comes forward and opens the meeting to record it.
awaitable<Done> invite_accept(lib::AppHandle app, std::string meeting_id) {
    auto& w = app.windows();
    if (w.exists(invitation_label)) w.hide(invitation_label);
    if (w.exists("main")) {
        w.unminimize("main");
        w.show("main");
        w.focus("main");
        lib::emit(app, live_open, meeting_id);
    }
    co_return Done{};
}

// The pointer relative to the mascot window's top-left corner (logical pixels); none while
// the mascot is hidden or any question fails.
awaitable<lib::Outcome<std::optional<std::array<double, 2>>>> mascot_cursor(lib::AppHandle app) {
    using Answer = std::optional<std::array<double, 2>>;
    auto& w = app.windows();
    if (!w.exists(mascot_label) || !w.is_visible(mascot_label).value_or(false)) co_return Answer{};
    auto pointer = w.cursor_position();
    auto corner = w.outer_position(mascot_label);
    if (!pointer || !corner) co_return Answer{};
    co_return Answer{std::array<double, 2>{pointer->x - corner->x, pointer->y - corner->y}};
}

awaitable<lib::Outcome<bool>> mascot_recording(lib::AppHandle app) { co_return watcher(app).recording(); }

awaitable<lib::Outcome<bool>> mascot_enabled(lib::AppHandle app) { co_return watcher(app).mascot_enabled.load(); }

// Stores the setting first: a failed write leaves the flag and the windows as they were.
awaitable<Done> mascot_set_enabled(lib::AppHandle app, bool enabled, storage::Store& store) {
    ZEL_CO_CHECK(co_await lib::run_blocking([&] { return store.set_setting("buddy.enabled", enabled ? "1" : "0"); }));
    watcher(app).mascot_enabled = enabled;
    sync(app);
    co_return Done{};
}

awaitable<Done> overlay_restore(lib::AppHandle app) {
    show_main_window(app);
    auto& w = app.windows();
    if (w.exists(mascot_label)) w.hide(mascot_label);
    co_return Done{};
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&invite_accept>("invite_accept", async, lib::Area::Shell, {"meetingId"}));
    rows.add(command<&invite_size>("invite_size", async, lib::Area::Shell, {"height"}));
    rows.add(command<&copilot_toasts_size>("copilot_toasts_size", async, lib::Area::Shell, {"height"}));
    rows.add(command<&mascot_cursor>("buddy_cursor", async, lib::Area::Shell));
    rows.add(command<&mascot_recording>("buddy_recording", async, lib::Area::Shell));
    rows.add(command<&mascot_enabled>("buddy_enabled", async, lib::Area::Shell));
    rows.add(command<&mascot_set_enabled>("buddy_set_enabled", async, lib::Area::Shell, {"enabled"}));
    rows.add(command<&overlay_restore>("overlay_restore", async, lib::Area::Shell));
    rows.add_event(lib::event_row(mascot_recording_changed));
    rows.add_event(lib::event_row(live_open));
    rows.add_event(lib::event_row(copilot_open_moment));
}

} // namespace zel::overlay
