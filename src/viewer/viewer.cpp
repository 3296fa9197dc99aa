/*
 * Opens, moves and closes the child window that shows a document over the main window. `open`
 * validates its input, closes earlier viewers, creates a hidden window with the callbacks from
 * `remote_page`, places it and only then records it in the shared `Viewer` state. Later moves and
 * repositioning read that record, which a mutex guards, and lay the window out again. The window
 * appears at its first finished load or when a timer runs out, unless a flag shared by the
 * callbacks says the load failed. `register_state` gives the window shell its way in through
 * hooks.
 */
#include "viewer/viewer.hpp"

#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "shell/window_events.hpp"
#include "viewer/events.hpp"
#include "viewer/open_outside.hpp"
#include "viewer/navigation.hpp"

#include <chrono>
#include <memory>

namespace zel::viewer {

namespace {

constexpr std::string_view tag = "visualizador";
constexpr std::string_view principal = "main";
constexpr auto show_later = std::chrono::seconds(4);

ViewerError window_failure(std::string text) { return {ViewerError::Kind::Shell, std::move(text)}; }

Viewer& state(const lib::AppHandle& app) { return *app.states().ensure<Viewer>(); }

// Lays window `label` over `area` of the main window's content, in physical pixels: position
// first, then size; a position that could not be set leaves the size alone.
ViewerResult<void> place(const lib::AppHandle& app, std::string_view label, const Area& area) {
    auto& w = app.windows();
    auto scale = w.scale_factor(principal);
    auto interior = w.inner_position(principal);
    // Both values are needed before anything moves; without either one the viewer window is left
    // untouched.
    if (!scale || !interior) return window_failure("não deu para ler a posição da janela principal");
    auto l = placement_over(area, *scale, interior->x, interior->y);
    if (!w.set_physical_position(label, l.x, l.y))
        return window_failure("não deu para posicionar a janela do visualizador");
    if (!w.set_physical_size(label, l.width, l.height))
        return window_failure("não deu para dimensionar a janela do visualizador");
    return {};
}

// Lays the open viewer over `open_viewer`'s area when both windows exist; a failure is only logged.
void lay_over_main(const lib::AppHandle& app, const Viewer::OpenViewer& open_viewer) {
    auto label = window_label(open_viewer.number);
    auto& w = app.windows();
    // The record alone does not prove that the window exists: `close_number` closes a window
    // without touching the record.
    if (!w.exists(principal) || !w.exists(label)) return;
    if (auto placed = place(app, label, open_viewer.area); !placed)
        log::debug(tag, "não deu para reposicionar o visualizador", {{"error", placed.error().log_text()}});
}

std::string host_or_empty(const lib::WebUrl& url) { return url.host.value_or(""); }

// An address the viewer does not load, handed to the system when the person asked for it.
void outside_viewer(const lib::AppHandle& app, const lib::WebUrl& url, bool clicado) {
    // A navigation the page started by itself must not launch another program, so it is logged and
    // dropped.
    if (!clicado) {
        log::warn(tag, "navegação sem clique recusada no visualizador",
                  {{"host", host_or_empty(url)}, {"esquema", url.scheme}});
        return;
    }
    log::info(tag, "link do visualizador aberto fora do app", {{"host", host_or_empty(url)}, {"esquema", url.scheme}});
    (void)open_outside(app, url); // a failure was logged; the viewer stays where it was
}

// Whether a viewer's document failed to load: its window then stays hidden, so the
// modal's body under it shows why.
using FailedFlag = std::shared_ptr<std::atomic<bool>>;

// Builds the callbacks that govern one viewer's page. They run after `open` has returned, so they
// capture their values by copy and share `failed` through its pointer.
lib::RemotePage remote_page(const lib::AppHandle& app, const std::string& label, std::string host,
                            std::uint64_t number, const FailedFlag& failed) {
    lib::RemotePage page;
    page.user_agent = std::string(agent);
    page.top_frame_script = escape_script();
    // The domain list is built once here and kept for the life of this viewer's callback.
    // Returning true lets the navigation proceed; every other outcome returns false, after any
    // side effect.
    page.navigation = [app, label, host, domains = allowed_domains()](const lib::Navigation& nav) {
        auto d = decide(nav.url, host, domains);
        switch (d.target) {
        case Target::Load:
            return true;
        case Target::Close:
            app.windows().close(label);
            return false;
        case Target::Outside:
            // Dereferencing is sound because `decide` picks Outside only after the address has
            // parsed.
            outside_viewer(app, *d.url, nav.user_gesture);
            return false;
        case Target::Refuse:
            if (d.notify)
                log::warn(tag, "navegação recusada no visualizador", {{"esquema", d.url ? d.url->scheme : ""}});
            return false;
        }
        return false;
    };
    // A page's request for a new window skips `decide`: even an address on an allowed domain goes
    // to the system, and only after a user gesture.
    page.new_window = [app](const lib::Navigation& nav) {
        auto url = lib::parse_web_url(nav.url);
        if (!url) return;
        if (!nav.user_gesture) {
            log::warn(tag, "janela nova sem clique recusada no visualizador",
                      {{"host", host_or_empty(*url)}, {"esquema", url->scheme}});
            return;
        }
        (void)open_outside(app, *url); // errors are dropped
    };
    page.page_load = [app, label, failed](lib::PageLoadStage stage) {
        // Later stages of a failed load may still report Finished; the flag keeps the window
        // hidden then.
        if (stage != lib::PageLoadStage::Finished || failed->load()) return;
        auto& w = app.windows();
        if (w.is_visible(label) == false) w.show(label);
    };
    page.load_failed = [app, label, host = std::move(host), number, failed](lib::LoadFailure reason, std::string_view detail) {
        // Set before hiding, so that a finished load or the timer in `open` that checks afterwards
        // does not show the window again.
        failed->store(true);
        app.windows().hide(label);
        log::warn(tag, "o visualizador não carregou o documento", {{"id", number}, {"host", host}, {"error", std::string(detail)}});
        lib::emit_to(app, principal, viewer_load_failed, ViewerLoadFailed{number, reason});
    };
    return page;
}

} // namespace

// Returns a copy, so the caller can work on windows without holding the mutex.
std::optional<Viewer::OpenViewer> Viewer::open_viewer() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void Viewer::keep(OpenViewer open_viewer) {
    std::lock_guard lock(mutex_);
    open_ = open_viewer;
}

// Updates the area and copies the record under one lock, so the caller gets the new area together
// with the number it belongs to. None means no viewer is recorded, and nothing is stored.
std::optional<Viewer::OpenViewer> Viewer::set_area(const Area& area) {
    std::lock_guard lock(mutex_);
    if (!open_) return std::nullopt;
    open_->area = area;
    return open_;
}

void Viewer::forget() {
    std::lock_guard lock(mutex_);
    open_.reset();
}

// The number guards against a late notice from an older window: if viewer 3 reports its end after
// viewer 4 was recorded, `forget_if(3)` leaves 4 in place.
void Viewer::forget_if(std::uint64_t number) {
    std::lock_guard lock(mutex_);
    if (open_ && open_->number == number) open_.reset();
}

std::string window_label(std::uint64_t number) { return "visualizador-" + std::to_string(number); }

// The order matters: every check that can refuse the request comes before `close`, so a bad
// address or area leaves the current viewer open. Past that point a failure returns an error with
// the previous viewer already told to close.
ViewerResult<std::uint64_t> open(const lib::AppHandle& app, std::string_view address, const Area& area) {
    // 1-2. An https address with a host and no user name or password; its host is the document host.
    auto url = lib::parse_web_url(address);
    if (!url || url->scheme != "https" || !url->has_host() || url->has_credentials())
        return ViewerError{ViewerError::Kind::AddressRefused, {}};
    auto host = *url->host;
    // 3-4.
    if (!valid_area(area)) return ViewerError{ViewerError::Kind::InvalidArea, {}};
    auto& w = app.windows();
    if (!w.exists(principal)) return ViewerError{ViewerError::Kind::MainWindowMissing, {}};
    // 5-6. One viewer at a time.
    close(app);
    auto& viewers = state(app);
    auto number = viewers.next();
    auto label = window_label(number);
    // 7. A hidden, frameless child of the main window that keeps its size.
    lib::WindowSpec spec;
    spec.label = label;
    spec.url = url->href;
    spec.title = "ZEL";
    // A starting size in logical units; `place` then sets the exact physical rectangle.
    spec.size = {area.width, area.height};
    spec.visible = false;
    spec.decorations = false;
    spec.shadow = false;
    spec.resizable = false;
    spec.minimizable = false;
    spec.maximizable = false;
    spec.skip_taskbar = true;
    spec.parent = std::string(principal);
    // One flag per viewer, shared by the page callbacks and the timer below, so a failure in one
    // viewer does not affect the next.
    auto failed = std::make_shared<std::atomic<bool>>(false);
    spec.remote = remote_page(app, label, host, number, failed);
    if (!w.create(spec)) return window_failure("não deu para criar a janela do visualizador");
    // 8.
    if (auto placed = place(app, label, area); !placed) {
        // The window exists by now but is not yet recorded, so it is closed here rather than left
        // behind hidden.
        w.close(label);
        return placed.error();
    }
    // 9-10.
    viewers.keep({area, number});
    shell::attach_window_handler(label, shell::viewer_window_handler(app, number));
    // 11. Shown at its first finished load, or after 4 seconds.
    app.runtime().call_after(app.runtime().executor(), show_later, [app, label, failed] {
        // The timer covers a page that is slow to finish loading, but a failed one stays hidden.
        // It holds this viewer's own label and flag, not those of whichever viewer is open when it
        // fires.
        if (failed->load()) return;
        auto& windows = app.windows();
        if (windows.is_visible(label) == false) windows.show(label);
    });
    // 12.
    log::info(tag, "visualizador aberto", {{"id", number}, {"host", host}});
    return number;
}

// Only an invalid area is an error. With no viewer recorded the call succeeds and does nothing,
// and a failed layout is logged by `lay_over_main`, not returned.
ViewerResult<void> move(const lib::AppHandle& app, const Area& area) {
    if (!valid_area(area)) return ViewerError{ViewerError::Kind::InvalidArea, {}};
    if (auto open_viewer = state(app).set_area(area)) lay_over_main(app, *open_viewer);
    return {};
}

// Clears the record first, so a reposition that follows finds nothing to lay out. Windows are then
// found by label instead of by the record, which also reaches a viewer window that is no longer
// recorded.
void close(const lib::AppHandle& app) {
    state(app).forget();
    auto& w = app.windows();
    for (const auto& label : w.labels())
        if (shell::is_viewer_label(label)) w.close(label);
}

// Closes just that viewer's window and does nothing if it is gone. The record is left alone here;
// `forget_if` clears it by number.
void close_number(const lib::AppHandle& app, std::uint64_t number) {
    auto label = window_label(number);
    auto& w = app.windows();
    if (w.exists(label)) w.close(label);
}

void reposition(const lib::AppHandle& app) {
    if (auto open_viewer = state(app).open_viewer()) lay_over_main(app, *open_viewer);
}

void register_state(const lib::AppHandle& app) {
    auto viewers = app.states().ensure<Viewer>();
    // The shell reaches the viewer through these hooks. The forget hook holds the state pointer
    // itself, while the other two look the state up through `app` on each call.
    shell::update_hooks([app, viewers](shell::AppHooks& hooks) {
        hooks.viewer_reposition = [app] { reposition(app); };
        hooks.viewer_close = [app] { close(app); };
        hooks.viewer_forget = [viewers](std::uint64_t number) { viewers->forget_if(number); };
    });
}

} // namespace zel::viewer
