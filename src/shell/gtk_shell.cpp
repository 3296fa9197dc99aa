// The GTK shell: one GTK window with a WebKit view per label. The interface is served from
// the secure "zel://app/" scheme; every window shares one persistent website data manager,
// so web storage is common to all of them.
//
// The bridge: in the top frame of our own pages only, a user script defines
// `window.__ZEL_SHELL__` ({label, send, subscribe, receive}). `send` posts
// "<key>:<call frame>" to the "zel" script message handler; the core answers by calling
// `__ZEL_SHELL__.receive(frame)` in the page with the frame as the call's argument, and sends
// events by evaluating `__ZEL_SHELL__.receive(<frame>)` there. A message with any
// other key, or from a view that does not show our scheme, is dropped unanswered. Windows
// that show remote pages (document viewers) get no handler and no bridge: at most the script
// their creator gives for their top frame, and our scheme answers them nothing.
#include "config/app_config.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/web_url.hpp"
#include "shell/backend.hpp"
#include "shell/page_calls.hpp"
#include "shell/pages.hpp"
#include "shell/services.hpp"
#include "shell/shell.hpp"
#include "shell/web_context.hpp"
#include "shell/window_events.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace zel::shell {

namespace {

constexpr std::string_view scheme_prefix = "zel://app/";

// The user script; %KEY% and %LABEL% are replaced by JSON string literals.
constexpr std::string_view bridge_script = R"JS((function () {
  var key = %KEY%, label = %LABEL%;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zel;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var receivers = [];
  var shell = Object.freeze({
    label: label,
    send: function (frame) { post(key + ":" + String(frame)); },
    subscribe: function (fn) {
      receivers.push(fn);
      return function () { var i = receivers.indexOf(fn); if (i >= 0) receivers.splice(i, 1); };
    },
    receive: function (frame) {
      for (var i = 0; i < receivers.length; i++) {
        try { receivers[i](frame); } catch (e) { console.error(e); }
      }
    }
  });
  Object.defineProperty(window, "__ZEL_SHELL__", { value: shell, writable: false, configurable: false, enumerable: false });
})();)JS";

// In the main window: tells the shell the page's background whenever the theme may have
// changed it, so the frame GTK draws around the page takes the same colour.
constexpr std::string_view frame_colour_script = R"JS((function () {
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zelFrame;
  if (!handler) return;
  var last = "";
  var send = function () {
    if (!document.body) return;
    var colour = getComputedStyle(document.body).backgroundColor;
    if (colour && colour !== last) { last = colour; handler.postMessage(colour); }
  };
  var later = function () { requestAnimationFrame(send); };
  new MutationObserver(later).observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "class", "style"] });
  document.addEventListener("DOMContentLoaded", later);
  window.addEventListener("load", later);
})();)JS";

// The frame around a window that decorates itself: without a compositor GTK draws it as a
// solid band (its border and padding, where the window is resized from) in the desktop theme's
// colours; %C% is the page's background.
constexpr std::string_view frame_css = R"CSS(
window.background { background-color: %C%; }
.solid-csd decoration, .solid-csd decoration:backdrop { background-color: %C%; border-color: %C%; box-shadow: none; }
)CSS";

std::string js_string(std::string_view text) { return json::write(lib::Json(std::string(text))); }

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

class GtkBackend;

struct Win {
    GtkBackend* owner = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool own_page = false;
    std::string page; // our page's path, for own_page windows
    bool resizable = true;
    // The window's own navigation guard (floating windows keep their first page).
    std::function<bool(std::string_view)> navigation;
    // A remote page's handlers.
    std::optional<lib::RemotePage> remote;
    bool minimizable = true, maximizable = true;
    // A see-through window: clear where a compositor blends it, else on the desktop's own colour.
    bool see_through = false;
    // The colours that make the frame GTK draws around the main window match its page.
    GtkCssProvider* frame_style = nullptr;
    // The page now loaded (a number unique in the run): answers go only to the page that asked,
    // and events only to a page that listens to them.
    std::uint64_t generation = 0;
    // The calls of the page now loaded that wait for their answer (made with the page).
    std::shared_ptr<PageCalls> calls;
    std::set<std::string, std::less<>> listening;
    int x = INT_MIN, y = INT_MIN, width = -1, height = -1;
    GdkWindowState state = GdkWindowState(0);
    // Whether the window has the keyboard focus, as its last focus event said. The focus handlers
    // run before GTK's own, which updates `is-active` only afterwards: read there, it is stale.
    bool focused = false;
    // How many navigations the window refused, and the addresses of the latest (oldest first).
    std::uint64_t refusals = 0;
    std::deque<std::string> refused;
};

class GtkBackend final : public Backend {
public:
    ~GtkBackend() override {
        if (screen_) g_signal_handlers_disconnect_by_data(screen_, this);
    }
    explicit GtkBackend(const ShellOptions& options) : app_(options.app), loop_thread_(std::this_thread::get_id()) {
        key_ = random_secret();
        auto web_dir = options.data_dir / "webview";
        auto cache_dir = options.data_dir / "webview-cache";
        config::ensure_private_dir(web_dir);
        config::ensure_private_dir(cache_dir);
        context_ = web::make_context(web_dir.c_str(), cache_dir.c_str());
        webkit_web_context_register_uri_scheme(context_, "zel", &GtkBackend::on_scheme, this, nullptr);
        auto* security = webkit_web_context_get_security_manager(context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, "zel");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zel");
        trust_test_certificate();
    }

    // ---- loop ----
    void post(std::function<void()> fn) override {
        auto* boxed = new std::function<void()>(std::move(fn));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                try {
                    (*static_cast<std::function<void()>*>(p))();
                } catch (const std::exception& e) {
                    log::error("zel::shell", "tarefa da janela falhou", {{"error", e.what()}});
                }
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    }
    bool on_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }
    void run_loop() override {
        gtk_main();
        ended_ = true;
    }
    void quit() override {
        post([] { gtk_main_quit(); });
    }

    std::optional<std::string> create_main(const ShellOptions& options) override {
        if (!create_window(main_window_spec(options),
                           lib::Extent{double(options.main_min_width), double(options.main_min_height)}))
            return std::string("não deu para criar a janela principal");
        auto* w = find("main");
        gtk_window_present(GTK_WINDOW(w->window));
        return std::nullopt;
    }

    // ---- windows ----
    bool exists(std::string_view label) override {
        return ask<bool>(false, [&] { return find(label) != nullptr; });
    }
    std::vector<std::string> labels() override {
        return ask<std::vector<std::string>>({}, [&] {
            std::vector<std::string> out;
            for (const auto& [label, w] : windows_) out.push_back(label);
            return out;
        });
    }
    bool create(const lib::WindowSpec& spec) override {
        return ask<bool>(false, [&] { return create_window(spec, std::nullopt); });
    }
    bool close(std::string_view label) override { return request_close(label); }
    bool show(std::string_view label) override {
        return act(label, [](Win& w) { gtk_widget_show(w.window); });
    }
    bool hide(std::string_view label) override {
        return act(label, [](Win& w) { gtk_widget_hide(w.window); });
    }
    bool focus(std::string_view label) override {
        return act(label, [](Win& w) {
            auto* gdk = gtk_widget_get_window(w.window);
            guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
            gtk_window_present_with_time(GTK_WINDOW(w.window), time);
        });
    }
    bool unminimize(std::string_view label) override {
        return act(label, [](Win& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
    }
    bool set_size(std::string_view label, lib::Extent size) override {
        return act(label, [size](Win& w) {
            int width = std::max(1, int(size.width)), height = std::max(1, int(size.height));
            if (!w.resizable) pin_size(GTK_WINDOW(w.window), width, height);
            gtk_window_resize(GTK_WINDOW(w.window), width, height);
        });
    }
    bool set_position(std::string_view label, lib::Point position) override {
        return act(label, [position](Win& w) { move_outer(w, int(position.x), int(position.y)); });
    }
    bool set_always_on_top(std::string_view label, bool on) override {
        return act(label, [on](Win& w) { gtk_window_set_keep_above(GTK_WINDOW(w.window), on); });
    }
    bool set_all_workspaces(std::string_view label, bool on) override {
        return act(label, [on](Win& w) {
            if (on) gtk_window_stick(GTK_WINDOW(w.window));
            else gtk_window_unstick(GTK_WINDOW(w.window));
        });
    }
    std::optional<bool> is_visible(std::string_view label) override {
        return query<bool>(label, [](Win& w) { return bool(gtk_widget_get_visible(w.window)); });
    }
    std::optional<bool> is_minimized(std::string_view label) override {
        return query<bool>(label, [](Win& w) { return (w.state & GDK_WINDOW_STATE_ICONIFIED) != 0; });
    }
    std::optional<bool> is_focused(std::string_view label) override {
        return query<bool>(label, [](Win& w) { return w.focused; });
    }
    std::optional<lib::Point> outer_position(std::string_view label) override {
        return query<lib::Point>(label, [](Win& w) {
            if (auto* gdk = gtk_widget_get_window(w.window)) {
                GdkRectangle r;
                gdk_window_get_frame_extents(gdk, &r);
                return lib::Point{double(r.x), double(r.y)};
            }
            int x = 0, y = 0;
            gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
            return lib::Point{double(x), double(y)};
        });
    }
    std::optional<lib::Extent> outer_size(std::string_view label) override {
        return query<lib::Extent>(label, [](Win& w) {
            if (auto* gdk = gtk_widget_get_window(w.window)) {
                GdkRectangle r;
                gdk_window_get_frame_extents(gdk, &r);
                return lib::Extent{double(r.width), double(r.height)};
            }
            int width = 0, height = 0;
            gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
            return lib::Extent{double(width), double(height)};
        });
    }
    std::optional<double> scale_factor(std::string_view label) override {
        return query<double>(label, [](Win& w) { return double(gtk_widget_get_scale_factor(w.window)); });
    }
    // GTK places windows in logical pixels: physical ones are converted here, and only here.
    // The inside of a window is its page: where the web view lies on the screen, inside the
    // frame the toolkit draws around a window that decorates itself.
    std::optional<lib::Point> inner_position(std::string_view label) override {
        return query<lib::Point>(label, [](Win& w) {
            int x = 0, y = 0;
            if (auto* gdk = gtk_widget_get_window(w.window)) {
                gdk_window_get_origin(gdk, &x, &y);
                int dx = 0, dy = 0;
                if (gtk_widget_translate_coordinates(GTK_WIDGET(w.view), w.window, 0, 0, &dx, &dy)) x += dx, y += dy;
            } else {
                gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
            }
            double scale = gtk_widget_get_scale_factor(w.window);
            return lib::Point{x * scale, y * scale};
        });
    }
    bool set_physical_position(std::string_view label, std::int32_t x, std::int32_t y) override {
        return act(label, [x, y](Win& w) {
            int scale = std::max(1, gtk_widget_get_scale_factor(w.window));
            move_outer(w, x / scale, y / scale);
        });
    }
    bool set_physical_size(std::string_view label, std::uint32_t width, std::uint32_t height) override {
        return act(label, [width, height](Win& w) {
            auto scale = std::uint32_t(std::max(1, gtk_widget_get_scale_factor(w.window)));
            auto logical = [scale](std::uint32_t v) { return int(std::clamp<std::uint32_t>(v / scale, 1, INT_MAX)); };
            if (!w.resizable) pin_size(GTK_WINDOW(w.window), logical(width), logical(height));
            gtk_window_resize(GTK_WINDOW(w.window), logical(width), logical(height));
        });
    }
    std::vector<lib::Screen> screens() override {
        return ask<std::vector<lib::Screen>>({}, [] {
            std::vector<lib::Screen> out;
            auto* display = gdk_display_get_default();
            if (!display) return out;
            auto* primary = gdk_display_get_primary_monitor(display);
            int n = gdk_display_get_n_monitors(display);
            for (int i = 0; i < n; ++i) {
                auto* m = gdk_display_get_monitor(display, i);
                GdkRectangle g, wa;
                gdk_monitor_get_geometry(m, &g);
                gdk_monitor_get_workarea(m, &wa);
                lib::Screen s;
                if (const char* model = gdk_monitor_get_model(m)) s.name = model;
                s.position = {double(g.x), double(g.y)};
                s.size = {double(g.width), double(g.height)};
                s.work_position = {double(wa.x), double(wa.y)};
                s.work_size = {double(wa.width), double(wa.height)};
                s.scale = gdk_monitor_get_scale_factor(m);
                // The primary screen comes first.
                if (m == primary) out.insert(out.begin(), s);
                else out.push_back(s);
            }
            return out;
        });
    }
    std::optional<lib::Point> cursor_position() override {
        return ask<std::optional<lib::Point>>(std::nullopt, []() -> std::optional<lib::Point> {
            auto* display = gdk_display_get_default();
            if (!display) return std::nullopt;
            auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
            if (!pointer) return std::nullopt;
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            return lib::Point{double(x), double(y)};
        });
    }

    // ---- page-facing window commands ----
    bool request_close(std::string_view label) override {
        if (!exists(label)) return false;
        // As the window's close button: the window shell's delete event, then our handler. A
        // window never shown has no delete event to send (a viewer still hidden, for one): our
        // handler is asked directly.
        post([this, label = std::string(label)] {
            auto* w = find(label);
            if (!w) return;
            if (gtk_widget_get_realized(w->window)) {
                gtk_window_close(GTK_WINDOW(w->window));
            } else if (!on_delete(w->window, nullptr, w)) {
                gtk_widget_destroy(w->window);
            }
        });
        return true;
    }
    bool run_script(std::string_view label, std::string script) override {
        return ask<bool>(false, [&] {
            auto* w = find(label);
            if (!w || !w->own_page || !shows_our_page(*w)) return false;
            run_script_in(*w, script);
            return true;
        });
    }
    RefusedNavigations refused_navigations(std::string_view label) override {
        return query<RefusedNavigations>(label, [](Win& w) {
                   return RefusedNavigations{w.refusals, {w.refused.begin(), w.refused.end()}};
               }).value_or(RefusedNavigations{});
    }
    bool minimize(std::string_view label) override {
        return act(label, [](Win& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
    }
    bool toggle_maximize(std::string_view label) override {
        return act(label, [](Win& w) {
            if (gtk_window_is_maximized(GTK_WINDOW(w.window))) gtk_window_unmaximize(GTK_WINDOW(w.window));
            else gtk_window_maximize(GTK_WINDOW(w.window));
        });
    }
    std::optional<bool> is_maximized(std::string_view label) override {
        return query<bool>(label, [](Win& w) { return bool(gtk_window_is_maximized(GTK_WINDOW(w.window))); });
    }
    bool start_dragging(std::string_view label) override {
        return act(label, [](Win& w) {
            auto* display = gtk_widget_get_display(w.window);
            auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
            int x = 0, y = 0;
            if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
            gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, gtk_get_current_event_time());
        });
    }
    bool set_zoom(std::string_view label, double factor) override {
        return act(label, [factor](Win& w) { webkit_web_view_set_zoom_level(w.view, factor); });
    }
    std::optional<lib::Extent> inner_size(std::string_view label) override {
        return query<lib::Extent>(label, [](Win& w) {
            if (gtk_widget_get_realized(GTK_WIDGET(w.view)))
                return lib::Extent{double(gtk_widget_get_allocated_width(GTK_WIDGET(w.view))),
                                   double(gtk_widget_get_allocated_height(GTK_WIDGET(w.view)))};
            int width = 0, height = 0;
            gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
            return lib::Extent{double(width), double(height)};
        });
    }
    std::optional<std::string> title(std::string_view label) override {
        return query<std::string>(label, [](Win& w) {
            const char* t = gtk_window_get_title(GTK_WINDOW(w.window));
            return std::string(t ? t : "");
        });
    }

    void save_dialog(const SaveDialog& dialog, SaveDone done) override {
        auto* parent = find(dialog.parent_label);
        auto* chooser = gtk_file_chooser_native_new(nullptr, parent ? GTK_WINDOW(parent->window) : nullptr,
                                                    GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
        auto* files = GTK_FILE_CHOOSER(chooser);
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        if (!dialog.proposed_name.empty()) gtk_file_chooser_set_current_name(files, dialog.proposed_name.c_str());
        for (const auto& f : dialog.filters) {
            auto* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.label.c_str());
            for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
            gtk_file_chooser_add_filter(files, filter); // takes the filter
        }
        auto* boxed = new SaveDone(std::move(done));
        g_signal_connect_data(
            chooser, "response",
            G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                auto* callback = static_cast<SaveDone*>(data);
                std::optional<std::filesystem::path> chosen;
                if (response == GTK_RESPONSE_ACCEPT) {
                    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(native))) {
                        chosen = std::filesystem::path(name);
                        g_free(name);
                    }
                }
                (*callback)(std::move(chosen));
                g_object_unref(native);
            }),
            boxed, [](gpointer data, GClosure*) { delete static_cast<SaveDone*>(data); }, GConnectFlags(0));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    }

    // ---- events ----
    // Events from any thread wait in one queue; one turn of the loop delivers all of them,
    // each window's share in a single script, to the pages that listen.
    void emit(std::string_view event, const lib::Json& payload) override { queue_event(std::nullopt, event, payload); }
    void emit_to(std::string_view label, std::string_view event, const lib::Json& payload) override {
        queue_event(std::string(label), event, payload);
    }
    // Taken once the script that hands it to each listening page has run there.
    void emit_then(std::string_view event, const lib::Json& payload, std::function<void()> taken) override {
        queue_event(std::nullopt, event, payload, std::move(taken));
    }
    void set_interest(std::uint64_t page, std::string_view event, bool on) override {
        post([this, page, event = std::string(event), on] {
            for (auto& [label, w] : windows_) {
                if (w->generation != page) continue;
                if (on) {
                    w->listening.insert(event);
                } else {
                    w->listening.erase(event);
                }
            }
        });
    }

private:
    // ---- the loop-thread helpers ----
    template <class T>
    T ask(T fallback, std::function<T()> fn) {
        if (on_loop_thread()) return fn();
        try {
            return on_loop<T>(*this, std::move(fn), ended_).value_or(std::move(fallback));
        } catch (const std::exception&) {
            return fallback;
        }
    }
    template <class F>
    bool act(std::string_view label, F&& f) {
        return ask<bool>(false, [&]() {
            auto* w = find(label);
            if (!w) return false;
            f(*w);
            return true;
        });
    }
    template <class T, class F>
    std::optional<T> query(std::string_view label, F&& f) {
        return ask<std::optional<T>>(std::nullopt, [&]() -> std::optional<T> {
            auto* w = find(label);
            if (!w) return std::nullopt;
            return f(*w);
        });
    }

    Win* find(std::string_view label) {
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second.get();
    }
    Win* find_view(WebKitWebView* view) {
        for (auto& [label, w] : windows_)
            if (w->view == view) return w.get();
        return nullptr;
    }

    // Moves the window so that its outer corner, as `outer_position` reads it, lands on (x, y). A
    // window that draws its own frame is placed by the corner of the frame it shows, which lies
    // inside the margin the toolkit keeps around it (for its shadow or its resize edges).
    static void move_outer(Win& w, int x, int y) {
        int dx = 0, dy = 0;
        auto* gdk = gtk_widget_get_window(w.window);
        if (gdk && gtk_widget_get_mapped(w.window)) {
            GdkRectangle outer;
            gdk_window_get_frame_extents(gdk, &outer);
            int shown_x = 0, shown_y = 0;
            gtk_window_get_position(GTK_WINDOW(w.window), &shown_x, &shown_y);
            dx = shown_x - outer.x, dy = shown_y - outer.y;
        }
        gtk_window_move(GTK_WINDOW(w.window), x + dx, y + dy);
    }

    // The window keeps exactly this size: the user cannot resize it.
    static void pin_size(GtkWindow* window, int width, int height) {
        GdkGeometry hints{};
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }

    static bool shows_our_page(Win& w) {
        const char* uri = webkit_web_view_get_uri(w.view);
        return uri && std::string_view(uri).starts_with(scheme_prefix);
    }
    static void run_script_in(Win& w, const std::string& script) {
        if (!w.own_page || !shows_our_page(w)) return;
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }
    // As `run_script_in`; `ran` runs on the loop thread once the page has run it, or could not
    // (WebKit answers every evaluation, also when the page or its view goes); false when it
    // was not handed over.
    static bool run_script_then(Win& w, const std::string& script, std::function<void()> ran) {
        if (!w.own_page || !shows_our_page(w)) return false;
        auto* done = new std::function<void()>(std::move(ran));
        webkit_web_view_evaluate_javascript(
            w.view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
                GError* error = nullptr;
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
                    g_object_unref(value);
                if (error) g_error_free(error);
                (*then)();
            },
            done);
        return true;
    }

    bool create_window(const lib::WindowSpec& spec, std::optional<lib::Extent> min_size) {
        if (spec.label.empty() || find(spec.label)) return false;
        auto w = std::make_unique<Win>();
        w->owner = this;
        w->label = spec.label;
        w->own_page = spec.url.starts_with("/");
        if (w->own_page) w->page = spec.url;
        if (!w->own_page && !spec.url.starts_with("https://") && !spec.url.starts_with("http://")) return false;
        w->resizable = spec.resizable;
        w->minimizable = spec.minimizable;
        w->maximizable = spec.maximizable;
        w->navigation = spec.navigation;
        if (!w->own_page) w->remote = spec.remote;

        auto* content = webkit_user_content_manager_new();
        if (w->remote && !w->remote->top_frame_script.empty()) {
            // A remote page's own script, in its top frame: no message handler is registered
            // on this content manager, so the page never reaches a command.
            auto* script = webkit_user_script_new(w->remote->top_frame_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        }
        const bool framed_main = spec.label == "main" && spec.decorations;
        if (w->own_page && framed_main) {
            g_signal_connect(content, "script-message-received::zelFrame", G_CALLBACK(&GtkBackend::on_frame_colour),
                             w.get());
            webkit_user_content_manager_register_script_message_handler(content, "zelFrame");
            const char* allow[] = {"zel://app/*", nullptr};
            auto* script = webkit_user_script_new(std::string(frame_colour_script).c_str(),
                                                  WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        }
        if (w->own_page) {
            g_signal_connect(content, "script-message-received::zel", G_CALLBACK(&GtkBackend::on_message), w.get());
            webkit_user_content_manager_register_script_message_handler(content, "zel");
            auto source = replace_all(std::string(bridge_script), "%KEY%", js_string(key_));
            source = replace_all(source, "%LABEL%", js_string(spec.label));
            const char* allow[] = {"zel://app/*", nullptr};
            auto* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
            webkit_user_content_manager_add_script(content, script);
            webkit_user_script_unref(script);
        }
        // Our own pages share one web process (and one website data manager): a view is made
        // related to one already open. A remote page gets a process of its own.
        WebKitWebView* sibling = nullptr;
        if (w->own_page)
            for (auto& [label, other] : windows_)
                if (other->own_page && other->view) sibling = other->view;
        w->view = WEBKIT_WEB_VIEW(
            sibling ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", sibling, "user-content-manager", content, nullptr)
                    : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                   nullptr));
        g_object_unref(content);
        web::apply_view_settings(w->view, config::development_build());
        if (w->remote) {
            auto* settings = webkit_web_view_get_settings(w->view);
            if (!w->remote->user_agent.empty()) webkit_settings_set_user_agent(settings, w->remote->user_agent.c_str());
            // Every request for a new window reaches the window's handler (which refuses it),
            // rather than WebKit's popup blocker deciding alone.
            if (w->remote->new_window) webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
        }

        w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        auto* window = GTK_WINDOW(w->window);
        gtk_window_set_title(window, spec.title.c_str());
        // A window the user may not resize is pinned by its size hints rather than made
        // non-resizable: GTK would size that to the web view's natural size (its page's
        // content), which never shrinks, where the core asks for a size of its own.
        gtk_window_set_decorated(window, spec.decorations);
        // The main window's page draws its title bar with the window's buttons. An empty title bar
        // that is never shown: GTK decorates the window itself (a window manager adds no title bar
        // beside the page's buttons) and still offers the edges to resize it.
        if (spec.label == "main" && spec.decorations) gtk_window_set_titlebar(window, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
        if (spec.skip_taskbar) {
            gtk_window_set_skip_taskbar_hint(window, TRUE);
            gtk_window_set_skip_pager_hint(window, TRUE);
        }
        if (!spec.focusable) {
            gtk_window_set_accept_focus(window, FALSE);
            gtk_window_set_focus_on_map(window, FALSE);
        }
        if (!spec.focus_on_show) gtk_window_set_focus_on_map(window, FALSE);
        if (spec.always_on_top) gtk_window_set_keep_above(window, TRUE);
        if (spec.all_workspaces) gtk_window_stick(window);
        if (spec.parent)
            if (auto* parent = find(*spec.parent)) gtk_window_set_transient_for(window, GTK_WINDOW(parent->window));
        if (spec.transparent) {
            // The alpha visual whenever the screen has one, so the window can follow a compositor
            // that starts or stops while it is open (a visual is chosen once, before it is shown).
            auto* screen = gtk_widget_get_screen(w->window);
            if (auto* visual = gdk_screen_get_rgba_visual(screen)) {
                gtk_widget_set_visual(w->window, visual);
                gtk_widget_set_app_paintable(w->window, TRUE);
            }
            w->see_through = true;
            follow_compositor(screen);
            paint_see_through(*w);
        }
        int width = std::max(1, int(spec.size.width)), height = std::max(1, int(spec.size.height));
        gtk_window_set_default_size(window, width, height);
        if (!spec.resizable) pin_size(window, width, height);
        if (min_size) {
            GdkGeometry hints{};
            hints.min_width = int(min_size->width);
            hints.min_height = int(min_size->height);
            gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        if (spec.position) gtk_window_move(window, int(spec.position->x), int(spec.position->y));
        gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
        gtk_widget_show(GTK_WIDGET(w->view));

        if (!spec.minimizable || !spec.maximizable || !spec.resizable)
            g_signal_connect(w->window, "realize", G_CALLBACK(&GtkBackend::on_realize), w.get());
        g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkBackend::on_delete), w.get());
        g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkBackend::on_destroy), w.get());
        g_signal_connect(w->window, "configure-event", G_CALLBACK(&GtkBackend::on_configure), w.get());
        g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&GtkBackend::on_focus_in), w.get());
        g_signal_connect(w->window, "focus-out-event", G_CALLBACK(&GtkBackend::on_focus_out), w.get());
        g_signal_connect(w->window, "window-state-event", G_CALLBACK(&GtkBackend::on_state), w.get());
        g_signal_connect(w->window, "notify::scale-factor", G_CALLBACK(&GtkBackend::on_scale), w.get());
        g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkBackend::on_load), w.get());
        g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkBackend::on_policy), w.get());
        g_signal_connect(w->view, "load-failed", G_CALLBACK(&GtkBackend::on_load_failed), w.get());
        g_signal_connect(w->view, "create", G_CALLBACK(&GtkBackend::on_create), w.get());
        g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&GtkBackend::on_crash), w.get());

        std::string uri = w->own_page ? "zel://app" + spec.url : spec.url;
        auto* raw = w.get();
        windows_.emplace(spec.label, std::move(w));
        webkit_web_view_load_uri(raw->view, uri.c_str());
        if (spec.visible) gtk_widget_show(raw->window);
        return true;
    }

    struct QueuedEvent {
        std::optional<std::string> label; // none: every window
        std::string event;
        std::string frame;
        std::function<void()> taken; // `emit_then`'s
    };

    void queue_event(std::optional<std::string> label, std::string_view event, const lib::Json& payload,
                     std::function<void()> taken = {}) {
        bool schedule = false;
        {
            std::lock_guard lock(events_mutex_);
            events_.push_back({std::move(label), std::string(event), event_frame(event, payload), std::move(taken)});
            schedule = !flush_scheduled_;
            flush_scheduled_ = true;
        }
        if (schedule) post([this] { flush_events(); });
    }

    // Every queued event in one script per window; the senders that wait are told once every
    // window has run its script.
    void flush_events() {
        std::vector<QueuedEvent> batch;
        {
            std::lock_guard lock(events_mutex_);
            batch.swap(events_);
            flush_scheduled_ = false;
        }
        auto waiting = std::make_shared<std::vector<std::function<void()>>>();
        for (auto& e : batch)
            if (e.taken) waiting->push_back(std::move(e.taken));
        // One count for this loop itself, so the senders are told only after every window had its turn.
        auto left = std::make_shared<std::size_t>(1);
        auto one_done = [waiting, left] {
            if (--*left > 0) return;
            for (auto& taken : *waiting) taken();
        };
        for (auto& [label, w] : windows_) {
            std::string frames;
            for (const auto& e : batch) {
                if (e.label && *e.label != label) continue;
                if (w->listening.find(e.event) == w->listening.end()) continue;
                frames += (frames.empty() ? "" : ",") + js_string(e.frame);
            }
            if (frames.empty()) continue;
            const std::string script =
                "(function(s){if(s)[" + frames + "].forEach(function(f){s.receive(f)})})(window.__ZEL_SHELL__)";
            if (waiting->empty()) {
                run_script_in(*w, script);
            } else {
                ++*left;
                if (!run_script_then(*w, script, one_done)) one_done();
            }
        }
        one_done();
    }

    void send_to_page(const std::string& label, std::uint64_t generation, std::string frame) {
        post([this, label, generation, frame = std::move(frame)] {
            auto* w = find(label);
            if (w && w->generation == generation) hand_frame_to(*w, frame);
        });
    }

    // An answer reaches the page as the argument of a call, not inside a script: a large answer
    // (a tree of 10,000 notes is 1.9 MiB) is neither escaped into a string literal here nor read
    // by the page's script parser before `receive` parses it. The writer's frames are valid
    // UTF-8, as a string argument must be.
    static void hand_frame_to(Win& w, const std::string& frame) {
        if (!w.own_page || !shows_our_page(w)) return;
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&args, "{sv}", "f", g_variant_new_take_string(g_strndup(frame.data(), frame.size())));
        static constexpr char body[] = "if(window.__ZEL_SHELL__)window.__ZEL_SHELL__.receive(f)";
        webkit_web_view_call_async_javascript_function(w.view, body, gssize(sizeof(body) - 1),
                                                       g_variant_builder_end(&args), nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
    }

    // ---- signal handlers (loop thread) ----
    static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        auto* w = self->find_view(webkit_uri_scheme_request_get_web_view(request));
        std::string_view uri = webkit_uri_scheme_request_get_uri(request);
        auto fail = [&](GIOErrorEnum code, const char* text) {
            GError* error = g_error_new_literal(G_IO_ERROR, code, text);
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
        };
        // Our pages go only to our own windows, and only from the "app" host.
        if (!w || !w->own_page || !uri.starts_with(scheme_prefix)) return fail(G_IO_ERROR_PERMISSION_DENIED, "forbidden");
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::string_view p = path ? path : "/";
        if (p.find("..") != std::string_view::npos) return fail(G_IO_ERROR_NOT_FOUND, "not found");
        auto file = interface_file(p);
        if (!file) return fail(G_IO_ERROR_NOT_FOUND, "not found");

        auto* keep = new std::shared_ptr<const std::string>(file->body);
        auto* bytes = g_bytes_new_with_free_func(file->body->data(), file->body->size(),
                                                 [](gpointer k) { delete static_cast<std::shared_ptr<const std::string>*>(k); },
                                                 keep);
        auto* stream = g_memory_input_stream_new_from_bytes(bytes);
        auto* response = webkit_uri_scheme_response_new(stream, gint64(file->body->size()));
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        webkit_uri_scheme_response_set_content_type(response, file->mime.c_str());
        // The header set below replaces the response's own: it must name the type again, or
        // under nosniff WebKit refuses the stylesheets (scripts still run).
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", file->mime.c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        if (file->page) {
            auto policy = config::page_policy(p == "/" ? "/index.html" : p);
            soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
            // Our pages are always a window's top frame: a frame (a plug-in's, say) never shows one.
            soup_message_headers_append(headers, "X-Frame-Options", "DENY");
        }
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* w = static_cast<Win*>(data);
        auto* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value)) return;
        gchar* raw = jsc_value_to_string(value);
        std::string text(raw ? raw : "");
        g_free(raw);
        auto keyed = keyed_frame(text, w->owner->key_);
        if (!keyed || !shows_our_page(*w)) return;
        text.erase(0, static_cast<std::size_t>(keyed->data() - text.data())); // the frame alone, in place
        auto* self = w->owner;
        auto label = w->label;
        auto generation = w->generation;
        auto call = decode_call(std::move(text), label, generation,
                                [self, label, generation](std::string frame) {
                                    self->send_to_page(label, generation, std::move(frame));
                                });
        if (!call) return;
        if (!w->calls) w->calls = self->page_calls();
        w->calls->submit(std::move(*call));
    }

    // The calls of one page: handed on to the dispatcher on the loop thread, as they come.
    std::shared_ptr<PageCalls> page_calls() {
        return PageCalls::make([this](std::function<void()> fn) { post(std::move(fn)); },
                               [this](lib::Call call) { handle_page_call(app_, std::move(call)); });
    }

    // The page's background, as the main window's frame script reports it: the frame GTK draws
    // around the page takes it.
    static void on_frame_colour(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* w = static_cast<Win*>(data);
        auto* value = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_string(value) || !shows_our_page(*w)) return;
        gchar* raw = jsc_value_to_string(value);
        GdkRGBA colour{};
        bool parsed = raw && gdk_rgba_parse(&colour, raw);
        g_free(raw);
        if (!parsed) return;
        colour.alpha = 1; // the frame is drawn opaque
        gchar* text = gdk_rgba_to_string(&colour);
        auto css = replace_all(std::string(frame_css), "%C%", text);
        g_free(text);
        if (!w->frame_style) {
            w->frame_style = gtk_css_provider_new();
            gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(w->frame_style),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        gtk_css_provider_load_from_data(w->frame_style, css.c_str(), -1, nullptr);
        gtk_widget_queue_draw(w->window);
    }

    // See-through windows follow the compositor: it may start or stop while they are open.
    void follow_compositor(GdkScreen* screen) {
        if (screen_) return;
        screen_ = screen;
        g_signal_connect(screen, "composited-changed", G_CALLBACK(&GtkBackend::on_composited_changed), this);
    }

    static void on_composited_changed(GdkScreen*, gpointer data) {
        auto* self = static_cast<GtkBackend*>(data);
        for (auto& [label, w] : self->windows_)
            if (w->see_through) paint_see_through(*w);
    }

    // Clear where a compositor blends the window with what lies under it. Without one the alpha
    // channel is ignored and a clear page shows black: the page then lies on the desktop
    // theme's window background instead.
    static void paint_see_through(Win& w) {
        auto* screen = gtk_widget_get_screen(w.window);
        bool blended =
            gdk_screen_is_composited(screen) && gtk_widget_get_visual(w.window) == gdk_screen_get_rgba_visual(screen);
        GdkRGBA colour{0, 0, 0, 0};
        if (!blended) {
            if (!gtk_style_context_lookup_color(gtk_widget_get_style_context(w.window), "theme_bg_color", &colour))
                colour = GdkRGBA{0xf6 / 255.0, 0xf5 / 255.0, 0xf4 / 255.0, 1};
            colour.alpha = 1;
        }
        webkit_web_view_set_background_color(w.view, &colour);
        gtk_widget_queue_draw(w.window);
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<Win*>(data);
        WindowEvent event{WindowEventKind::CloseRequested};
        deliver_window_event(w->owner->app_, w->label, event);
        return event.prevent_close; // TRUE keeps the window
    }

    static void on_destroy(GtkWidget*, gpointer data) {
        auto* w = static_cast<Win*>(data);
        auto* self = w->owner;
        auto label = w->label;
        auto it = self->windows_.find(label);
        if (it == self->windows_.end() || it->second.get() != w) return;
        auto owned = std::move(it->second);
        self->windows_.erase(it);
        if (w->calls) w->calls->close();
        // Nothing of this window reaches its handlers after this.
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w);
        g_signal_handlers_disconnect_by_data(w->view, w);
        g_signal_handlers_disconnect_by_data(w->window, w);
        if (w->frame_style) g_object_unref(w->frame_style);
        WindowEvent event{WindowEventKind::Destroyed};
        deliver_window_event(w->owner->app_, label, event);
    }

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
        auto* w = static_cast<Win*>(data);
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
        gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
        bool moved = x != w->x || y != w->y;
        bool resized = width != w->width || height != w->height;
        w->x = x, w->y = y, w->width = width, w->height = height;
        auto label = w->label;
        if (resized) {
            WindowEvent event{WindowEventKind::Resized};
            event.size = {double(width), double(height)};
            deliver_window_event(w->owner->app_, label, event);
        }
        if (moved) {
            WindowEvent event{WindowEventKind::Moved};
            event.position = {double(x), double(y)};
            deliver_window_event(w->owner->app_, label, event);
        }
        return FALSE;
    }

    static void focused(Win* w, bool gained) {
        w->focused = gained;
        WindowEvent event{WindowEventKind::Focused};
        event.focused = gained;
        auto label = w->label;
        deliver_window_event(w->owner->app_, label, event);
    }
    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
        focused(static_cast<Win*>(data), true);
        return FALSE;
    }
    static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
        focused(static_cast<Win*>(data), false);
        return FALSE;
    }
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        static_cast<Win*>(data)->state = event->new_window_state;
        return FALSE;
    }
    static void on_scale(GObject*, GParamSpec*, gpointer data) {
        WindowEvent event{WindowEventKind::ScaleFactorChanged};
        auto* w = static_cast<Win*>(data);
        auto label = w->label;
        deliver_window_event(w->owner->app_, label, event);
    }

    static void on_load(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
        auto* w = static_cast<Win*>(data);
        // The last hold of the top frame: a local document (about:blank) that passed as a
        // frame's gives way to the window's own page again.
        if (load == WEBKIT_LOAD_COMMITTED && w->own_page && !shows_our_page(*w)) {
            log::warn("zel::shell", "navegação para fora do app recusada", {{"janela", w->label}});
            const char* shown = webkit_web_view_get_uri(view);
            note_refusal(*w, shown ? shown : "");
            webkit_web_view_load_uri(view, ("zel://app" + w->page).c_str());
            return;
        }
        if (load == WEBKIT_LOAD_STARTED) {
            on_page_load(w->label, PageLoadStage::Started);
            if (w->remote && w->remote->page_load) w->remote->page_load(PageLoadStage::Started);
        } else if (load == WEBKIT_LOAD_COMMITTED) {
            w->generation = next_page_number(); // answers to the previous page stay with it
            // What the previous page sent and that has not started never runs.
            if (w->calls) w->calls->close();
            w->calls = w->owner->page_calls();
            w->listening.clear();
        } else if (load == WEBKIT_LOAD_FINISHED) {
            on_page_load(w->label, PageLoadStage::Finished);
            if (w->remote && w->remote->page_load) w->remote->page_load(PageLoadStage::Finished);
        }
    }

    // Our windows keep our pages: a clicked link or a submitted form that leaves our scheme
    // opens outside (http, https, mailto, tel) and never in the window; new windows likewise.
    // Every other navigation away from our scheme (script, meta refresh, redirect) is
    // ignored, except what a page may show in a frame (the policy's frame hosts over https,
    // and about:blank). A decision does not say which frame it is for, so the top frame is
    // held at its response (never shown), at its failure (no error page in its place) and
    // at its commit (about:blank) as well.
    static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer data) {
        auto* w = static_cast<Win*>(data);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            std::string_view uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (w->own_page && webkit_response_policy_decision_is_main_frame_main_resource(response) &&
                !uri.starts_with(scheme_prefix)) {
                log::warn("zel::shell", "navegação para fora do app recusada", {{"janela", w->label}});
                note_refusal(*w, uri);
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        bool gesture = webkit_navigation_action_is_user_gesture(action);
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            if (w->remote && w->remote->new_window) w->remote->new_window(lib::Navigation{uri, gesture});
            else if (gesture) open_external(w->owner->app_, uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Remote windows never reach our scheme; what else loads is their handler's to say.
        if (!w->own_page) {
            bool allowed = !std::string_view(uri).starts_with("zel:") &&
                           (!w->remote || !w->remote->navigation || w->remote->navigation(lib::Navigation{uri, gesture}));
            if (allowed) return FALSE;
            note_refusal(*w, uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // A window with a guard of its own asks it first (floating windows keep their page).
        if (w->navigation && !w->navigation(uri)) {
            note_refusal(*w, uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        auto kind = webkit_navigation_action_get_navigation_type(action);
        bool ours = std::string_view(uri).starts_with(scheme_prefix);
        if (w->own_page && !ours) {
            bool followed = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
            if (followed && !webkit_navigation_action_is_redirect(action)) {
                if (gesture) open_external(w->owner->app_, uri);
            } else if (frame_source(uri)) {
                return FALSE;
            }
            note_refusal(*w, uri);
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }

    // Notes an address the window's top frame was kept from (or, from a policy decision, perhaps
    // a frame of its page: a decision does not say which).
    static void note_refusal(Win& w, std::string_view uri) {
        constexpr std::size_t kept = 32;
        ++w.refusals;
        w.refused.emplace_back(uri);
        if (w.refused.size() > kept) w.refused.pop_front();
    }

    // What a page of ours may load in a frame.
    static bool frame_source(std::string_view uri) {
        if (uri == "about:blank" || uri == "about:srcdoc") return true;
        auto url = lib::parse_web_url(uri);
        if (!url || !url->has_host()) return false;
        return config::frame_allowed(url->scheme, *url->host);
    }

    // Why a load failed, in the few kinds a person is told about; none for a load that was
    // stopped (by the page, by a refused navigation or by a newer load) and did not fail.
    static std::optional<lib::LoadFailure> load_failure(const GError* error) {
        using enum lib::LoadFailure;
        if (!error) return Other;
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            return std::nullopt;
        if (error->domain == G_RESOLVER_ERROR)
            return error->code == G_RESOLVER_ERROR_TEMPORARY_FAILURE ? Offline : HostNotFound;
        if (error->domain == G_TLS_ERROR) return Insecure;
        if (error->domain == G_IO_ERROR) {
            switch (error->code) {
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_HOST_UNREACHABLE:
                return Offline;
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_CONNECTION_CLOSED:
                return Refused;
            case G_IO_ERROR_TIMED_OUT:
                return TimedOut;
            default:
                return Other;
            }
        }
        return Other;
    }

    // A load of the top frame that failed: our windows show no error page for an address
    // that is not ours (the page that was there stays); a remote page with a handler for
    // failures has it told instead of the engine's own error page.
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
        auto* w = static_cast<Win*>(data);
        std::string_view failed = uri ? uri : "";
        if (w->remote && w->remote->load_failed) {
            auto kind = load_failure(error);
            if (kind) w->remote->load_failed(*kind, error && error->message ? error->message : "");
            return TRUE;
        }
        if (!w->own_page || failed.starts_with(scheme_prefix)) return FALSE;
        note_refusal(*w, failed);
        return TRUE;
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
        auto* w = static_cast<Win*>(data);
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        bool gesture = webkit_navigation_action_is_user_gesture(action);
        if (w->remote && w->remote->new_window) w->remote->new_window(lib::Navigation{uri, gesture});
        else if (gesture) open_external(w->owner->app_, uri);
        return nullptr;
    }

    // A window the user may not minimise, maximise or resize offers the window manager only
    // what is left.
    static void on_realize(GtkWidget* widget, gpointer data) {
        auto* w = static_cast<Win*>(data);
        auto* gdk = gtk_widget_get_window(widget);
        if (!gdk) return;
        int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
        if (w->resizable) functions |= GDK_FUNC_RESIZE;
        if (w->minimizable) functions |= GDK_FUNC_MINIMIZE;
        if (w->maximizable) functions |= GDK_FUNC_MAXIMIZE;
        gdk_window_set_functions(gdk, GdkWMFunction(functions));
    }

    // Development builds: the certificates named by ZEL_VIEWER_CERT and ZEL_PLUGIN_CERT (PEM
    // files) are trusted for the loopback hosts, so a local HTTPS host can stand in for the
    // document services and for a plug-in's site.
    void trust_test_certificate() {
        if (!config::development_build()) return;
        for (const char* variable : {"ZEL_VIEWER_CERT", "ZEL_PLUGIN_CERT"}) {
            const char* path = std::getenv(variable);
            if (!path || !*path) continue;
            GError* error = nullptr;
            GTlsCertificate* certificate = g_tls_certificate_new_from_file(path, &error);
            if (!certificate) {
                log::warn("zel::shell", "certificado de teste ilegível",
                          {{"variavel", variable}, {"error", error ? error->message : ""}});
                if (error) g_error_free(error);
                continue;
            }
            for (const char* host : {"127.0.0.1", "localhost"})
                webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host);
            g_object_unref(certificate);
        }
    }

    static void on_crash(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
        auto* w = static_cast<Win*>(data);
        log::error("zel::shell", "a página da janela caiu; recarregando", {{"janela", w->label}});
        webkit_web_view_reload(view);
    }

    lib::AppHandle app_;
    std::thread::id loop_thread_;
    std::atomic<bool> ended_{false};
    WebKitWebContext* context_ = nullptr;
    GdkScreen* screen_ = nullptr; // the screen whose compositor see-through windows follow
    std::string key_;
    std::map<std::string, std::unique_ptr<Win>, std::less<>> windows_;
    std::mutex events_mutex_;
    std::vector<QueuedEvent> events_;
    bool flush_scheduled_ = false;
};

} // namespace

} // namespace zel::shell

// The entry points of this loadable module (the window shell loads it only when it opens real
// windows, so a headless run never maps GTK and WebKit).
extern "C" __attribute__((visibility("default"))) bool zel_gtk_display_available() {
    zel::shell::web::prepare_environment();
    // Floating windows need X11 placement (XWayland under Wayland). Once GTK is up the backend
    // is chosen; naming it again would only drop GDK's copy of the first list.
    if (!gdk_display_get_default()) gdk_set_allowed_backends("x11");
    return gtk_init_check(nullptr, nullptr);
}

extern "C" __attribute__((visibility("default"))) zel::shell::Backend* zel_gtk_backend(
    const zel::shell::ShellOptions* options) {
    if (!zel_gtk_display_available()) return nullptr;
    return new zel::shell::GtkBackend(*options);
}
