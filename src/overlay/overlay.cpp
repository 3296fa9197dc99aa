/*
 * Decides from the main window's state and the recording which floating windows are on screen, and
 * creates, places and guards them. A sync reads that state once and passes it through the mascot
 * step and then the tips step. The start of a recording also launches a loop that repeats the sync
 * until the recording ends, which picks up focus and minimise changes in between. Positions are
 * worked out in physical pixels on the main window's screen and turned into logical ones for the
 * window calls. The flags these steps share live in the application's watcher.
 */
#include "overlay/overlay.hpp"

#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "overlay/mascot.hpp"
#include "overlay/watcher.hpp"

#include <chrono>
#include <memory>
#include <mutex>

namespace zel::overlay {

namespace {

constexpr std::string_view tag = "zel::overlay";
constexpr auto follow_step = std::chrono::milliseconds(700);
// Every floating window shows the interface's one page; its window label chooses the view.
constexpr std::string_view windows_page = "/index.html";

// The main window out of view: minimised, hidden, or the application in the background (no
// focus on the main window nor on a document viewer). A failed question counts as "no".
MainWindowState main_window_state(lib::Windows& w, bool recording) {
    MainWindowState v;
    v.recording = recording;
    v.minimized = w.is_minimized("main").value_or(false);
    // The default is true because the answer is negated: a failed question must give "not hidden".
    v.hidden = !w.is_visible("main").value_or(true);
    auto focused = w.is_focused("main");
    // Only a definite "not focused" starts the search through the viewers; a failed question
    // leaves `unfocused` false.
    if (focused && !*focused) {
        v.unfocused = true;
        for (const auto& label : w.labels()) {
            if (!label.starts_with("visualizador-")) continue;
            if (w.is_focused(label).value_or(false)) {
                v.unfocused = false;
                break;
            }
        }
    }
    return v;
}

// The tips column: hidden when not wanted; made (hidden) the first time it is wanted; an
// existing column is shown only by its page's size report.
void tips_step(const lib::AppHandle& app, bool wanted) {
    auto& w = app.windows();
    if (!wanted) {
        if (w.exists(tips_label)) w.hide(tips_label);
        return;
    }
    if (w.exists(tips_label)) return;
    if (create_floating(app, tips_label, "dicas", {336, 80}, "não deu para abrir a coluna de dicas"))
        log::info(tag, "coluna de dicas criada", {{"url", windows_page}});
}

// Repeats the sync every 700 ms while a recording runs. It sleeps first because `on_recording` has
// just synced. The handle is taken by value, so the coroutine keeps its own copy across
// suspensions.
boost::asio::awaitable<void> follow_recording(lib::AppHandle app) {
    auto& watcher = overlay::watcher(app);
    for (;;) {
        co_await lib::sleep_for(follow_step);
        if (!app.stopping() && watcher.recording()) {
            sync(app);
            continue;
        }
        // Cleared so that the next start can launch a loop again. The last sync then brings the
        // windows in line with the ended recording, unless the application is stopping.
        watcher.following = false;
        if (!app.stopping()) sync(app);
        co_return;
    }
}

} // namespace

// The window starts hidden so that it can be sized and placed before anyone sees it, and does not
// take the focus when shown, so the user's typing stays where it was. `page` does not choose the
// content: it only names the window in the guard's log lines.
lib::WindowSpec floating_window_spec(std::string_view label, std::string page, lib::Extent size) {
    lib::WindowSpec spec;
    spec.label = std::string(label);
    spec.url = std::string(windows_page);
    spec.title = "ZEL";
    spec.size = size;
    spec.visible = false;
    spec.transparent = true;
    spec.decorations = false;
    spec.always_on_top = true;
    spec.resizable = false;
    spec.focus_on_show = false;
    spec.skip_taskbar = true;
    spec.navigation = page_guard(std::move(page));
    return spec;
}

// On success the window exists but is still hidden; placing and showing it is left to the caller.
// On failure it logs `failure_text` and returns false, and a later sync may try again.
bool create_floating(const lib::AppHandle& app, std::string_view label, std::string page, lib::Extent size,
                     std::string_view failure_text) {
    auto& w = app.windows();
    if (!w.create(floating_window_spec(label, std::move(page), size))) {
        log::warn(tag, failure_text, {{"error", "a janela não pôde ser criada"}});
        return false;
    }
    w.set_all_workspaces(label, true);
    return true;
}

void sync(const lib::AppHandle& app) {
    auto& w = app.windows();
    bool recording = watcher(app).recording();
    if (!w.exists("main")) {
        // With no main window the three out-of-view flags are passed as false, so only the
        // recording and the mascot's setting are left to decide.
        mascot::update(app, MainWindowState{recording, false, false, false});
        tips_step(app, false);
        return;
    }
    auto state = main_window_state(w, recording);
    mascot::update(app, state);
    tips_step(app, wants_tips(state));
}

void on_recording(const lib::AppHandle& app, bool started) {
    sync(app);
    if (!started) return;
    // `exchange` returns the old value, so only the call that turns the flag from false to true
    // launches a loop; a second start while one is running stops here.
    if (watcher(app).following.exchange(true)) return;
    app.spawn([app]() { return follow_recording(app); });
}

void show_main_window(const lib::AppHandle& app) {
    auto& w = app.windows();
    if (w.exists("main")) {
        w.unminimize("main");
        w.show("main");
        w.focus("main");
    }
    // Runs last so that it reads the main window's state after the calls above.
    sync(app);
}

// None only when there are no screens. If the main window's position or size is unknown, or no
// screen matches them, the first screen is used.
std::optional<WorkArea> work_area_for(const lib::AppHandle& app) {
    auto& w = app.windows();
    auto screens = w.screens();
    if (screens.empty()) return std::nullopt;
    auto position = w.outer_position("main");
    auto size = w.outer_size("main");
    if (position && size)
        if (auto main_screen = screen_of(screens, *position, *size)) return physical_work_area(*main_screen);
    return physical_work_area(screens.front()); // the primary screen comes first
}

std::optional<PhysicalRect> visible_mascot_rect(const lib::AppHandle& app) {
    auto& w = app.windows();
    if (!w.exists(mascot_label) || !w.is_visible(mascot_label).value_or(false)) return std::nullopt;
    auto position = w.outer_position(mascot_label);
    if (!position) return std::nullopt;
    // The mascot's own scale turns its logical position and size into the physical pixels that the
    // invitation's corner is worked out in; an unknown scale counts as 1.
    double s = w.scale_factor(mascot_label).value_or(1);
    return PhysicalRect{physical(position->x, s), physical(position->y, s), physical(mascot_size.width, s),
                        physical(mascot_size.height, s)};
}

void place_invitation(const lib::AppHandle& app, double height) {
    if (auto t = work_area_for(app))
        app.windows().set_position(invitation_label, logical(invitation_corner(*t, height, visible_mascot_rect(app)), t->scale));
}

// For when the mascot reappears beside an invitation already on screen. A hidden invitation is
// left alone, since its next size report places it anyway.
void place_shown_invitation(const lib::AppHandle& app) {
    auto& w = app.windows();
    if (!w.exists(invitation_label) || !w.is_visible(invitation_label).value_or(false)) return;
    if (auto size = w.outer_size(invitation_label)) place_invitation(app, size->height);
}

void create_invitation(const lib::AppHandle& app) {
    auto& w = app.windows();
    if (w.exists(invitation_label)) return;
    if (create_floating(app, invitation_label, "convite", {360, 96}, "não deu para abrir a janela do convite"))
        log::info(tag, "janela do convite criada", {{"url", windows_page}});
}

// `std::function` needs a copyable callable and a mutex cannot be copied, so the state sits behind
// a shared pointer and all copies of the guard share one first address.
std::function<bool(std::string_view)> page_guard(std::string page) {
    struct Guard {
        std::mutex mutex;
        std::optional<std::string> first_url;
    };
    auto guard = std::make_shared<Guard>();
    return [guard, page = std::move(page)](std::string_view url) {
        std::lock_guard lock(guard->mutex);
        if (!guard->first_url) {
            log::info(tag, "janela flutuante carregou", {{"janela", page}, {"url", std::string(url)}});
            guard->first_url = std::string(url);
            return true;
        }
        // The whole text is compared: after "/index.html", a reload of the same address passes but
        // "/index.html?x=1" is refused.
        if (url == *guard->first_url) return true;
        log::warn(tag, "navegação recusada numa janela flutuante",
                  {{"janela", page}, {"de", *guard->first_url}, {"para", std::string(url)}});
        return false;
    };
}

} // namespace zel::overlay
