#include "shell/services.hpp"

#include "auth/browser.hpp"
#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "shell/backend.hpp"
#include "shell/dialogs.hpp"
#include "shell/permissions.hpp"
#include "shell/shell.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace zel::shell {

namespace {

using lib::Json;
using lib::Reply;

Reply ok(Json value) { return {true, std::move(value)}; }
Reply fail(std::string_view text) { return {false, Json(std::string(text))}; }

std::string text_arg(const Json& args, std::string_view key) {
    const auto* v = json::find(args, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

Json point_json(const lib::Point& p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json extent_json(const lib::Extent& e) { return Json{{"width", e.width}, {"height", e.height}}; }

Json screen_json(const lib::Screen& s) {
    return Json{{"name", s.name},
                {"position", point_json(s.position)},
                {"size", extent_json(s.size)},
                {"workArea", Json{{"position", point_json(s.work_position)}, {"size", extent_json(s.work_size)}}},
                {"scaleFactor", s.scale}};
}

template <class T, class F>
Reply optional_reply(const std::optional<T>& value, F&& to_json) {
    if (!value) return fail("a janela não respondeu");
    return ok(to_json(*value));
}

// "event": pages sending events to every window or to one.
void event_service(ServiceCall call) {
    const auto& c = call.command;
    if (c == "listen" || c == "unlisten") {
        // The page tells which events it follows; a page that follows none is sent none.
        auto event = text_arg(call.args, "event");
        if (event.empty()) return call.respond(fail("evento sem nome"));
        if (auto* backend = current_backend()) backend->set_interest(call.page, event, c == "listen");
        return call.respond(ok(nullptr));
    }
    if (c == "emit" || c == "emit_to") {
        auto event = text_arg(call.args, "event");
        if (event.empty()) return call.respond(fail("evento sem nome"));
        const auto* payload = json::find(call.args, "payload");
        Json value = payload ? *payload : Json(nullptr);
        if (c == "emit") {
            lib::emit(event, value);
        } else {
            // The target: a label, or an object with its label.
            std::string target = text_arg(call.args, "target");
            if (const auto* t = json::find(call.args, "target"); t && t->is_object())
                target = text_arg(*t, "label");
            if (target.empty()) return call.respond(fail("destino sem rótulo"));
            lib::emit_to(target, event, value);
        }
        return call.respond(ok(nullptr));
    }
    call.respond(command_not_found(c));
}

// "window": a page asking about or acting on its own window.
void window_service(ServiceCall call) {
    auto* backend = current_backend();
    if (!backend) return call.respond(fail("a janela não respondeu"));
    const auto& c = call.command;
    const auto& w = call.window_label;
    auto done = [&](bool okay) { call.respond(okay ? ok(nullptr) : fail("a janela não respondeu")); };
    auto flag = [&](std::optional<bool> v) { call.respond(optional_reply(v, [](bool b) { return Json(b); })); };

    if (c == "start_dragging") return done(backend->start_dragging(w));
    if (c == "close") return done(backend->request_close(w));
    if (c == "minimize") return done(backend->minimize(w));
    if (c == "toggle_maximize" || c == "internal_toggle_maximize") return done(backend->toggle_maximize(w));
    if (c == "is_maximized") return flag(backend->is_maximized(w));
    if (c == "is_minimized") return flag(backend->is_minimized(w));
    if (c == "is_visible") return flag(backend->is_visible(w));
    if (c == "is_focused") return flag(backend->is_focused(w));
    if (c == "scale_factor")
        return call.respond(optional_reply(backend->scale_factor(w), [](double s) { return Json(s); }));
    if (c == "inner_size") return call.respond(optional_reply(backend->inner_size(w), extent_json));
    if (c == "outer_size") return call.respond(optional_reply(backend->outer_size(w), extent_json));
    if (c == "outer_position" || c == "inner_position")
        return call.respond(optional_reply(backend->outer_position(w), point_json));
    if (c == "title")
        return call.respond(optional_reply(backend->title(w), [](const std::string& t) { return Json(t); }));
    if (c == "cursor_position") return call.respond(optional_reply(backend->cursor_position(), point_json));
    if (c == "available_monitors") {
        Json list = Json::array();
        for (const auto& s : backend->screens()) list.push_back(screen_json(s));
        return call.respond(ok(list));
    }
    if (c == "primary_monitor" || c == "current_monitor") {
        auto screens = backend->screens();
        std::optional<lib::Screen> found;
        if (c == "current_monitor") {
            if (auto pos = backend->outer_position(w)) {
                for (const auto& s : screens)
                    if (pos->x >= s.position.x && pos->x < s.position.x + s.size.width && pos->y >= s.position.y &&
                        pos->y < s.position.y + s.size.height)
                        found = s;
            }
        }
        if (!found && !screens.empty()) found = screens.front();
        return call.respond(found ? ok(screen_json(*found)) : ok(nullptr));
    }
    call.respond(command_not_found(c));
}

void webview_service(ServiceCall call) {
    if (call.command == "set_webview_zoom") {
        const auto* v = json::find(call.args, "value");
        if (!v || !v->is_number()) return call.respond(fail("fator de zoom inválido"));
        double factor = v->get<double>();
        if (!(factor >= 0.2 && factor <= 10)) return call.respond(fail("fator de zoom inválido"));
        auto* backend = current_backend();
        bool done = backend && backend->set_zoom(call.window_label, factor);
        return call.respond(done ? ok(nullptr) : fail("a janela não respondeu"));
    }
    call.respond(command_not_found(call.command));
}

void process_service(ServiceCall call) {
    if (call.command == "restart") {
        call.respond(ok(nullptr));
        request_restart();
        return;
    }
    call.respond(command_not_found(call.command));
}

void app_service(ServiceCall call) {
    const auto& c = call.command;
    if (c == "version") return call.respond(ok(Json(std::string(config::version()))));
    if (c == "name") return call.respond(ok(Json(std::string(config::product_name))));
    if (c == "identifier") return call.respond(ok(Json(std::string(config::app_identifier))));
    call.respond(command_not_found(c));
}

// The web notification service: this shell has none (native notifications are commands of
// their own), so pages are told permission is not granted.
void notification_service(ServiceCall call) {
    const auto& c = call.command;
    if (c == "is_permission_granted") return call.respond(ok(Json(false)));
    if (c == "permission_state" || c == "request_permission" || c == "check_permissions")
        return call.respond(ok(Json("denied")));
    call.respond(command_not_found(c));
}

std::mutex services_mutex;
lib::InvokeHandler dispatcher;
std::function<bool(std::string_view)> dispatcher_is_async;
std::atomic<std::uint64_t> page_numbers{0};

std::map<std::string, ServiceHandler, std::less<>>& services() {
    static std::map<std::string, ServiceHandler, std::less<>> map{
        {"event", event_service},         {"window", window_service},
        {"webview", webview_service},     {"process", process_service},
        {"app", app_service},             {"notification", notification_service},
    };
    return map;
}

} // namespace

void set_dispatcher(lib::InvokeHandler invoke, std::function<bool(std::string_view)> is_async) {
    std::lock_guard lock(services_mutex);
    dispatcher = std::move(invoke);
    dispatcher_is_async = std::move(is_async);
}

bool runs_off_loop(std::string_view command) {
    if (command.starts_with("plugin:")) return false;
    std::function<bool(std::string_view)> is_async;
    {
        std::lock_guard lock(services_mutex);
        is_async = dispatcher_is_async;
    }
    return is_async && is_async(command);
}

std::uint64_t next_page_number() { return ++page_numbers; }

void register_service(std::string_view service, ServiceHandler handler) {
    std::lock_guard lock(services_mutex);
    services().insert_or_assign(std::string(service), std::move(handler));
}

Reply command_not_found(std::string_view name) { return fail(config::command_not_found_text(name)); }

Reply not_allowed(std::string_view full_name) { return fail(config::not_allowed_text(full_name)); }

void handle_page_call(lib::Call call) {
    if (!call.command.starts_with("plugin:")) {
        lib::InvokeHandler invoke;
        {
            std::lock_guard lock(services_mutex);
            invoke = dispatcher;
        }
        if (invoke) return invoke(std::move(call));
        if (call.respond) call.respond(fail(config::command_not_found_text(call.command)));
        return;
    }
    // Built-in services: only what the permission table grants to the calling window.
    if (!builtin_allowed(call.command, call.window_label)) {
        log::debug("zel::shell", "comando da janela recusado", {{"comando", call.command}, {"janela", call.window_label}});
        call.respond(not_allowed(call.command));
        return;
    }
    auto bar = call.command.find('|');
    std::string service = call.command.substr(7, bar - 7);
    // One answer whatever the handler does, a throw included.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto respond = [answered, inner = std::move(call.respond)](Reply reply) {
        if (!answered->exchange(true) && inner) inner(std::move(reply));
    };
    ServiceCall sc{call.command.substr(bar + 1), Json::object(), call.window_label, respond, call.page};
    if (!call.args.is_object()) {
        sc.respond(fail("argumentos inválidos"));
        return;
    }
    sc.args = std::move(call.args);
    ServiceHandler handler;
    {
        std::lock_guard lock(services_mutex);
        if (auto it = services().find(service); it != services().end()) handler = it->second;
    }
    if (!handler) {
        sc.respond(command_not_found(sc.command));
        return;
    }
    try {
        handler(std::move(sc));
    } catch (const std::exception& e) {
        log::error("zel::shell", "serviço da janela falhou", {{"comando", call.command}, {"error", e.what()}});
        respond(fail("interno"));
    } catch (...) {
        log::error("zel::shell", "serviço da janela falhou", {{"comando", call.command}, {"error", "desconhecida"}});
        respond(fail("interno"));
    }
}

void save_file_dialog(SaveDialog dialog, SaveDone done) {
    auto* backend = current_backend();
    if (!backend) return done(std::nullopt);
    backend->post([backend, dialog = std::move(dialog), done = std::move(done)]() mutable {
        backend->save_dialog(dialog, std::move(done));
    });
}

bool open_external(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return false;
    // Through the program's one opener (xdg-open with an argument vector).
    auto error = auth::open_browser(std::string(url));
    bool launched = !error;
    if (!launched) log::warn("zel::shell", "não deu para abrir o link fora do app", {{"error", error.message()}});
    return launched;
}

} // namespace zel::shell
