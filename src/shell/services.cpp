/*
 * Takes a page's call, decides what answers it and brings one answer back. Plain names pass to the
 * dispatcher; names starting with "plugin:" must first pass the permission check, then run a row
 * of the shell's own sorted table or, failing that, a row a module added. The row bodies act
 * through the current backend and turn its absence, or its refusal, into an error the page can
 * read. One mutex guards the dispatcher, its asynchronous test and the added rows; it is held only
 * to copy or change them, so no handler runs under it. The shell's own table is built once and
 * then read without a lock.
 */
#include "shell/services.hpp"

#include "auth/browser.hpp"
#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "domain/json/strict.hpp"
#include "lib/app_handle.hpp"
#include "lib/command.hpp"
#include "lib/log.hpp"
#include "shell/backend.hpp"
#include "shell/dialogs.hpp"
#include "shell/permissions.hpp"
#include "shell/shell.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <atomic>
#include <map>
#include <mutex>

namespace zel::shell {

namespace {

using lib::Json;
using lib::Reply;
using Done = lib::Outcome<void>;

// One text for three cases: no backend, a backend that returns false, and a query that returns
// nothing. A page cannot tell them apart.
constexpr std::string_view no_answer = "a janela não respondeu";

Reply fail(std::string_view text) { return {false, Json(std::string(text))}; }

// ---- event: pages following events and sending them to every window or to one ----

// The page tells which events it follows; a page that follows none is sent none.
Done follow(lib::Window window, std::string event, bool on) {
    if (event.empty()) return lib::fail("evento sem nome");
    // Interest is kept by page number, not by window label, so a reload, which gets a new number,
    // does not inherit what the earlier page followed. Without a backend the call still succeeds.
    if (auto* backend = current_backend()) backend->set_interest(window.page, event, on);
    return {};
}
Done listen(lib::Window window, std::string event) { return follow(std::move(window), std::move(event), true); }
Done unlisten(lib::Window window, std::string event) { return follow(std::move(window), std::move(event), false); }

// Through the application's event sink (the shell, while it runs).
Done emit(const lib::AppHandle& app, std::string event, std::optional<Json> payload) {
    if (event.empty()) return lib::fail("evento sem nome");
    // A page that sends no payload emits an explicit JSON null, so the sink is handed a value in
    // both cases.
    app.emit_json(event, payload ? *payload : Json(nullptr));
    return {};
}

// The window an event goes to: its label, or an object with its label.
struct Target {
    std::string label;
    // The type given to the interface's generated module; its two shapes must stay the ones
    // `read_json` below accepts.
    static constexpr std::string_view ts_name = "WindowTarget", ts_form = "string | { label: string }";
};
// Reading never fails: a wrong type, or an object without a text label, gives an empty label,
// which `emit_to` then refuses. So "main" and {"label": "main"} both give "main", while {"label":
// 5} gives "".
json::Result<Target> read_json(json::Tag<Target>, const json::Value& value) {
    const json::Value* label = value.is_object() ? json::find(value, "label") : &value;
    return Target{label && label->is_string() ? label->get<std::string>() : std::string()};
}
json::Value write_json(const Target& target) { return json::Value(target.label); }

// Both names are checked before anything is sent. The event is checked first, so a call with
// neither gets the error about the event.
Done emit_to(const lib::AppHandle& app, Target target, std::string event, std::optional<Json> payload) {
    if (event.empty()) return lib::fail("evento sem nome");
    if (target.label.empty()) return lib::fail("destino sem rótulo");
    app.emit_json_to(target.label, event, payload ? *payload : Json(nullptr));
    return {};
}

// ---- window: a page asking about or acting on its own window ----

// A screen as pages see it.
struct Monitor {
    // The part of the screen given by the backend's work position and work size, kept apart from
    // the full bounds below.
    struct Area {
        lib::Point position;
        lib::Extent size;
    };
    std::string name;
    lib::Point position;
    lib::Extent size;
    Area work_area;
    double scale_factor = 1;
};
constexpr auto describe(json::Tag<Monitor::Area>) {
    return json::record<Monitor::Area>("MonitorArea", json::required("position", &Monitor::Area::position),
                                       json::required("size", &Monitor::Area::size));
}
// The quoted keys are the contract with the pages ("workArea", "scaleFactor"); renaming a C++
// member is harmless, renaming a key is not.
constexpr auto describe(json::Tag<Monitor>) {
    return json::record<Monitor>("Monitor", json::required("name", &Monitor::name),
                                 json::required("position", &Monitor::position), json::required("size", &Monitor::size),
                                 json::required("workArea", &Monitor::work_area),
                                 json::required("scaleFactor", &Monitor::scale_factor));
}
// Filled by position, so the order here must follow the declaration order of `Monitor` and `Area`.
// Position and size would not be caught by name if two members of the same type were swapped.
Monitor monitor_of(const lib::Screen& s) { return Monitor{s.name, s.position, s.size, {s.work_position, s.work_size}, s.scale}; }

Done done(bool okay) { return okay ? Done{} : lib::fail(std::string(no_answer)); }

// Tests whether there is a value, not what it is: an optional holding false is a successful answer
// of false, and only an empty optional becomes the error.
template <class T>
lib::Outcome<T> answered(std::optional<T> value) {
    if (!value) return lib::fail(std::string(no_answer));
    return std::move(*value);
}

// Runs `ask` on the shell's backend; no backend: the window did not answer.
template <class F>
auto with_backend(F&& ask) -> decltype(ask(std::declval<Backend&>())) {
    // The slot is read once and the same pointer is tested and used, since the shell clears it
    // when the loop ends.
    auto* backend = current_backend();
    if (!backend) return lib::fail(std::string(no_answer));
    return ask(*backend);
}

// Here and in the bodies below, the label comes from the calling window and not from the page's
// arguments, so a page can act on or ask about its own window only.
Done start_dragging(lib::Window w) {
    return with_backend([&](Backend& b) { return done(b.start_dragging(w.label)); });
}
Done close_window(lib::Window w) {
    return with_backend([&](Backend& b) { return done(b.request_close(w.label)); });
}
Done minimize(lib::Window w) {
    return with_backend([&](Backend& b) { return done(b.minimize(w.label)); });
}
Done toggle_maximize(lib::Window w) {
    return with_backend([&](Backend& b) { return done(b.toggle_maximize(w.label)); });
}
lib::Outcome<bool> is_maximized(lib::Window w) {
    return with_backend([&](Backend& b) { return answered(b.is_maximized(w.label)); });
}
lib::Outcome<bool> is_minimized(lib::Window w) {
    return with_backend([&](Backend& b) { return answered(b.is_minimized(w.label)); });
}
lib::Outcome<bool> is_visible(lib::Window w) {
    return with_backend([&](Backend& b) { return answered(b.is_visible(w.label)); });
}
lib::Outcome<bool> is_focused(lib::Window w) {
    return with_backend([&](Backend& b) { return answered(b.is_focused(w.label)); });
}
lib::Outcome<double> scale_factor(lib::Window w) {
    return with_backend([&](Backend& b) { return answered(b.scale_factor(w.label)); });
}
lib::Outcome<lib::Extent> inner_size(lib::Window w) {
    return with_backend([&](Backend& b) { return answered(b.inner_size(w.label)); });
}
lib::Outcome<lib::Extent> outer_size(lib::Window w) {
    return with_backend([&](Backend& b) { return answered(b.outer_size(w.label)); });
}
lib::Outcome<lib::Point> outer_position(lib::Window w) {
    return with_backend([&](Backend& b) { return answered(b.outer_position(w.label)); });
}
lib::Outcome<std::string> title(lib::Window w) {
    return with_backend([&](Backend& b) { return answered(b.title(w.label)); });
}
// The window is not used: the pointer's position is asked of the backend as a whole.
lib::Outcome<lib::Point> cursor_position(lib::Window) {
    return with_backend([&](Backend& b) { return answered(b.cursor_position()); });
}
lib::Outcome<std::vector<Monitor>> available_monitors(lib::Window) {
    // The return type is spelled out because `with_backend` takes its own from it, and its failure
    // path needs an Outcome rather than a bare list. No screens gives an empty list, not an error.
    return with_backend([&](Backend& b) -> lib::Outcome<std::vector<Monitor>> {
        std::vector<Monitor> list;
        for (const auto& s : b.screens()) list.push_back(monitor_of(s));
        return list;
    });
}
// The screen that holds the window's top-left corner; the first screen when none does.
lib::Outcome<std::optional<Monitor>> monitor(lib::Window w, bool current) {
    return with_backend([&](Backend& b) -> lib::Outcome<std::optional<Monitor>> {
        auto screens = b.screens();
        std::optional<lib::Screen> found;
        if (current) {
            // A window whose position is unknown skips the search and falls back to the first
            // screen, as does one whose corner lies outside every screen.
            if (auto at = b.outer_position(w.label)) {
                // Left and top edges are inside, right and bottom edges outside, so side-by-side
                // screens never both match: with one at x 0, 1920 wide, and the next at 1920, a
                // corner at 1919 is on the first and at 1920 on the second. If screens overlap,
                // the last match wins, as the loop does not stop.
                for (const auto& s : screens)
                    if (at->x >= s.position.x && at->x < s.position.x + s.size.width && at->y >= s.position.y &&
                        at->y < s.position.y + s.size.height)
                        found = s;
            }
        }
        if (!found && !screens.empty()) found = screens.front();
        // No screens at all is a successful answer with no monitor, unlike a missing backend,
        // which is an error.
        if (!found) return std::optional<Monitor>();
        return std::optional<Monitor>(monitor_of(*found));
    });
}
// Skips the search, so the primary screen is whichever the backend lists first.
lib::Outcome<std::optional<Monitor>> primary_monitor(lib::Window w) { return monitor(std::move(w), false); }
lib::Outcome<std::optional<Monitor>> current_monitor(lib::Window w) { return monitor(std::move(w), true); }

// ---- webview, process, app ----

Done set_webview_zoom(lib::Window w, double value) {
    // Written as a negated range so that NaN is refused too: its comparisons are all false. The
    // limits 0.2 and 10 are themselves accepted.
    if (!(value >= 0.2 && value <= 10)) return lib::fail("fator de zoom inválido");
    return with_backend([&](Backend& b) { return done(b.set_zoom(w.label, value)); });
}

// Answered first: the restart runs once the loop has sent the reply.
Done restart_program() {
    // With no backend there is no loop to post to, so the request is recorded at once.
    if (auto* backend = current_backend()) backend->post([] { request_restart(); });
    else request_restart();
    return {};
}

lib::Outcome<std::string> version() { return std::string(config::version()); }
lib::Outcome<std::string> name() { return std::string(config::product_name); }
lib::Outcome<std::string> identifier() { return std::string(config::app_identifier); }

// ---- notification: this shell has none for the web (native notifications are commands of
// their own), so pages are told permission is not granted ----

lib::Outcome<bool> is_permission_granted() { return false; }
// Serves the state, request and check commands alike, so asking for permission changes nothing.
lib::Outcome<std::string> denied() { return std::string("denied"); }

std::vector<lib::Command> gather() {
    using lib::command;
    using lib::immediate;
    constexpr auto shell = lib::Area::Shell;
    // The names in braces are the arguments read from the page's call, in the order of the body's
    // parameters; the window and the application handle are not listed because the page does not
    // send them. Every row here is immediate, so `run_later` is only reached by rows modules add.
    std::vector<lib::Command> rows = {
        command<&listen>("plugin:event|listen", immediate, shell, {"event"}),
        command<&unlisten>("plugin:event|unlisten", immediate, shell, {"event"}),
        command<&emit>("plugin:event|emit", immediate, shell, {"event", "payload"}),
        command<&emit_to>("plugin:event|emit_to", immediate, shell, {"target", "event", "payload"}),
        command<&start_dragging>("plugin:window|start_dragging", immediate, shell),
        command<&close_window>("plugin:window|close", immediate, shell),
        command<&minimize>("plugin:window|minimize", immediate, shell),
        command<&toggle_maximize>("plugin:window|toggle_maximize", immediate, shell),
        command<&toggle_maximize>("plugin:window|internal_toggle_maximize", immediate, shell),
        command<&is_maximized>("plugin:window|is_maximized", immediate, shell),
        command<&is_minimized>("plugin:window|is_minimized", immediate, shell),
        command<&is_visible>("plugin:window|is_visible", immediate, shell),
        command<&is_focused>("plugin:window|is_focused", immediate, shell),
        command<&scale_factor>("plugin:window|scale_factor", immediate, shell),
        command<&inner_size>("plugin:window|inner_size", immediate, shell),
        command<&outer_size>("plugin:window|outer_size", immediate, shell),
        command<&outer_position>("plugin:window|outer_position", immediate, shell),
        command<&outer_position>("plugin:window|inner_position", immediate, shell),
        command<&title>("plugin:window|title", immediate, shell),
        command<&cursor_position>("plugin:window|cursor_position", immediate, shell),
        command<&available_monitors>("plugin:window|available_monitors", immediate, shell),
        command<&primary_monitor>("plugin:window|primary_monitor", immediate, shell),
        command<&current_monitor>("plugin:window|current_monitor", immediate, shell),
        command<&set_webview_zoom>("plugin:webview|set_webview_zoom", immediate, shell, {"value"}),
        command<&restart_program>("plugin:process|restart", immediate, shell),
        command<&version>("plugin:app|version", immediate, shell),
        command<&name>("plugin:app|name", immediate, shell),
        command<&identifier>("plugin:app|identifier", immediate, shell),
        command<&is_permission_granted>("plugin:notification|is_permission_granted", immediate, shell),
        command<&denied>("plugin:notification|permission_state", immediate, shell),
        command<&denied>("plugin:notification|request_permission", immediate, shell),
        command<&denied>("plugin:notification|check_permissions", immediate, shell),
    };
    // `find_service` searches by halves and relies on this order; it also lets rows above be
    // written in any order.
    std::sort(rows.begin(), rows.end(), [](const lib::Command& a, const lib::Command& b) { return a.name < b.name; });
    return rows;
}

const lib::Command* find_service(std::string_view full_name) {
    const auto& rows = service_rows();
    // Gives the first row not below the name, which may be a different one: "plugin:app|nam" lands
    // on "plugin:app|name". Hence the equality test before the row is returned.
    auto it = std::lower_bound(rows.begin(), rows.end(), full_name,
                               [](const lib::Command& row, std::string_view name) { return row.name < name; });
    return it != rows.end() && it->name == full_name ? &*it : nullptr;
}

// Guards the two functions below and the map of `added_rows`. It is not recursive, so code holding
// it must not call `runs_off_loop`, `added_row` or anything else that locks it.
std::mutex services_mutex;
lib::InvokeHandler dispatcher;
std::function<bool(std::string_view)> dispatcher_is_async;
std::atomic<std::uint64_t> page_numbers{0};

// Rows of services other modules add at start-up ("updater"), by full name.
std::map<std::string_view, const lib::Command*, std::less<>>& added_rows() {
    static std::map<std::string_view, const lib::Command*, std::less<>> map;
    return map;
}

} // namespace

const std::vector<lib::Command>& service_rows() {
    // Built on first use; the language makes that initialization happen once even with several
    // threads. The rows never change afterwards, so pointers to them stay valid.
    static const std::vector<lib::Command> rows = gather();
    return rows;
}

void set_dispatcher(lib::InvokeHandler invoke, std::function<bool(std::string_view)> is_async) {
    std::lock_guard lock(services_mutex);
    dispatcher = std::move(invoke);
    dispatcher_is_async = std::move(is_async);
}

bool runs_off_loop(std::string_view command) {
    // Built-in and added services are never sent off the loop, even when their row is
    // asynchronous.
    if (command.starts_with("plugin:")) return false;
    std::function<bool(std::string_view)> is_async;
    {
        std::lock_guard lock(services_mutex);
        // Copied so that the test runs after the lock is released. With no test set, the answer
        // below is false.
        is_async = dispatcher_is_async;
    }
    return is_async && is_async(command);
}

// Incremented before it is returned, so the first page gets 1 and 0 is never given to a page at
// the start of the run.
std::uint64_t next_page_number() { return ++page_numbers; }

Reply command_not_found(std::string_view name) { return fail(config::command_not_found_text(name)); }

Reply not_allowed(std::string_view full_name) { return fail(config::not_allowed_text(full_name)); }

void add_service_rows(const std::vector<lib::Command>& rows) {
    std::lock_guard lock(services_mutex);
    for (const auto& row : rows) {
        // The prefix is required because `handle_page_call` sends other names to the dispatcher
        // without looking at the rows. A throw here leaves the rows before this one added.
        if (!row.name.starts_with("plugin:") || find_service(row.name)) throw std::logic_error("serviço declarado duas vezes");
        // Stores the address of the caller's element, so that vector must neither be destroyed nor
        // grow afterwards.
        added_rows().insert_or_assign(row.name, &row);
    }
}

namespace {

// The row a module added for `full_name`, if any.
const lib::Command* added_row(std::string_view full_name) {
    std::lock_guard lock(services_mutex);
    auto it = added_rows().find(full_name);
    // The pointer is used after the lock is released, which holds because the rows live as long as
    // the program.
    return it == added_rows().end() ? nullptr : it->second;
}

// Runs an asynchronous row and answers when it ends; a throw answers "interno".
boost::asio::awaitable<void> run_later(const lib::Command* row, lib::AppHandle app, lib::Call call,
                                       std::function<void(Reply)> respond) {
    // The page may have gone between the spawn and this first step; then the body is not run and
    // nothing is answered.
    if (lib::page_gone(call)) co_return;
    std::optional<Reply> reply;
    try {
        reply = co_await row->run_async(*row, app, call);
    } catch (const std::exception& e) {
        log::error("zel::shell", "serviço da janela falhou", {{"comando", row->name}, {"error", e.what()}});
        reply = fail("interno");
    }
    // Outside the try, so an exception thrown while answering is not taken for a failure of the
    // service.
    respond(std::move(*reply));
}

} // namespace

void handle_page_call(const lib::AppHandle& app, lib::Call call) {
    if (lib::page_gone(call)) return; // its page went while it waited: it never runs
    if (!call.command.starts_with("plugin:")) {
        lib::InvokeHandler invoke;
        {
            std::lock_guard lock(services_mutex);
            // Copied and called after the lock is released, as the dispatcher may run for long or
            // come back to functions that take the same mutex.
            invoke = dispatcher;
        }
        if (invoke) return invoke(std::move(call));
        if (call.respond) call.respond(fail(config::command_not_found_text(call.command)));
        return;
    }
    // Built-in services: only what the permission table grants to the calling window.
    if (!builtin_allowed(call.command, call.window_label)) {
        log::debug("zel::shell", "comando da janela recusado", {{"comando", call.command}, {"janela", call.window_label}});
        // Judged before the row is looked up, so an unknown name with no permission row is
        // answered as not allowed, not as not found.
        call.respond(not_allowed(call.command));
        return;
    }
    // One answer whatever the body does, a throw included.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    // `exchange` returns the earlier value, so only the first caller sees false and answers. The
    // flag is shared because this function is copied into `run_later` while the handlers below
    // keep their own. From here on answers must go through it, as `call.respond` has been moved
    // out.
    auto respond = [answered, inner = std::move(call.respond)](Reply reply) {
        if (!answered->exchange(true) && inner) inner(std::move(reply));
    };
    // Applies to commands without arguments too: null or a list is refused.
    if (!call.args.is_object()) return respond(fail("argumentos inválidos"));
    // A row of the shell, else of a service a module added; else not found, named by the part
    // after "|".
    const lib::Command* row = find_service(call.command);
    if (!row) row = added_row(call.command);
    if (!row) {
        const auto bar = call.command.find('|');
        // "plugin:window|foo" is reported as "foo"; a name without a bar is reported whole.
        return respond(command_not_found(bar == std::string::npos ? call.command : call.command.substr(bar + 1)));
    }
    try {
        // An asynchronous row only starts here and answers from its coroutine; an immediate one
        // has answered by the time this function returns.
        if (row->kind == lib::Kind::Async) app.spawn(run_later(row, app, std::move(call), respond));
        else respond(row->run_immediate(*row, app, call));
    } catch (const std::exception& e) {
        // The cause goes to the log only; the page gets the fixed text "interno".
        log::error("zel::shell", "serviço da janela falhou", {{"comando", call.command}, {"error", e.what()}});
        respond(fail("interno"));
    } catch (...) {
        log::error("zel::shell", "serviço da janela falhou", {{"comando", call.command}, {"error", "desconhecida"}});
        respond(fail("interno"));
    }
}

void save_file_dialog(SaveDialog dialog, SaveDone done) {
    auto* backend = current_backend();
    // Without a backend the caller is still answered, at once and on its own thread, with no path.
    if (!backend) return done(std::nullopt);
    // Posted so that the dialog opens on the loop thread whichever thread asked. `mutable` lets
    // the callback be moved out when the task runs.
    backend->post([backend, dialog = std::move(dialog), done = std::move(done)]() mutable {
        backend->save_dialog(dialog, std::move(done));
    });
}

bool open_external(const lib::AppHandle& app, std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    // Schemes ignore case, so "HTTPS:" is compared as "https"; the address itself is passed on as
    // written. The cast matters because `tolower` is undefined for negative values, which a plain
    // char can hold.
    for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // A list of what is allowed, so "file:", "javascript:" and an empty scheme (":x") are refused
    // without a log entry.
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return false;
    // Through the program's one opener (xdg-open with an argument vector).
    auto error = auth::open_browser(app, std::string(url));
    bool launched = !error;
    if (!launched) log::warn("zel::shell", "não deu para abrir o link fora do app", {{"error", error.message()}});
    return launched;
}

} // namespace zel::shell
