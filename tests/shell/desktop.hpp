#pragma once
// What the tests of real windows share: a private X server, a tap on the events the core sends,
// waiting for a condition, a page's report of an expression, and screenshots of a window.
#include "daemon.hpp"

#include "app/dispatch.hpp"
#include "app/setup.hpp"
#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "lib/app_handle.hpp"
#include "lib/clock.hpp"
#include "lib/events.hpp"
#include "shell/backend.hpp"
#include "shell/shell.hpp"
#include "support/build_paths.hpp"
#include "support/hang_limit.hpp"
#include "support/skip_outside_ci.hpp"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zel::test {

using namespace std::chrono_literals;

// A private X server on a free display number.
class Xvfb {
public:
    Xvfb() : server_("/usr/bin/Xvfb", {"Xvfb", "-displayfd", "5", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}) {
        if (!server_.line().empty()) display_ = ":" + server_.line();
    }
    const std::string& display() const { return display_; }

private:
    Daemon server_;
    std::string display_;
};

// One private X server for the whole test program: GTK opens its display once per process.
inline Xvfb& private_display() {
    static Xvfb server;
    return server;
}

// Points DISPLAY at the private X server. Answers why a test of real windows cannot run here (no
// X server; with `input`, no xdotool; with `interface`, no interface embedded), or nothing.
inline std::optional<std::string> use_private_display(bool input = false, bool interface = false) {
    auto& x = private_display();
    if (x.display().empty()) return "no Xvfb";
    if (input && ::access("/usr/bin/xdotool", X_OK) != 0) return "no xdotool";
    if (interface && config::interface_assets().script_hashes().empty()) return "the interface is not embedded";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    return std::nullopt;
}

// A window manager on the private X server, for the tests of how the windows behave under one:
// openbox, which frames ordinary windows with its title bar, gives the focus to the window
// clicked or presented and keeps above what asks for it. It manages the display from when
// `running()` until the object goes.
class WindowManager {
public:
    explicit WindowManager(const std::string& display)
        : wm_("/bin/sh", {"sh", "-c", script, "zel-window-manager", display}) {}
    bool running() const { return wm_.line() == "ready"; }
    // Why it is not running: what the start-up printed (empty when openbox or xprop is missing).
    const std::string& why() const { return wm_.line(); }

private:
    // Ready once the manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
    // A manager that ends before that is started again (twice at most); if it never announces
    // itself, the line says what it printed, so a failure shows why.
    static constexpr const char* script = R"SH(
export DISPLAY="$1"
command -v openbox >/dev/null && command -v xprop >/dev/null || exit 1
log=$(mktemp)
trap 'kill $wm 2>/dev/null; wait $wm; rm -f "$log"; exit 0' TERM
for attempt in 1 2 3; do
  openbox --sm-disable 2>"$log" &
  wm=$!
  while kill -0 $wm 2>/dev/null; do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      echo ready >&5
      wait $wm
      rm -f "$log"
      exit 0
    fi
    sleep 0.05
  done
  wait $wm
done
echo "openbox ended before it managed the display: $(tr '\n' ' ' <"$log")" >&5
rm -f "$log"
exit 1
)SH";
    Daemon wm_;
};

// A compositor on the private X server (xcompmgr), for the tests of see-through windows: the
// screen is composited from shortly after `running()` until the object goes.
class Compositor {
public:
    explicit Compositor(const std::string& display)
        : compositor_("/bin/sh", {"sh", "-c", script, "zel-compositor", display}) {}
    bool running() const { return compositor_.line() == "ready"; }

private:
    static constexpr const char* script = R"SH(
export DISPLAY="$1"
command -v xcompmgr >/dev/null || exit 1
xcompmgr &
cm=$!
trap 'kill $cm; wait $cm; exit 0' TERM
echo ready >&5
wait $cm
)SH";
    Daemon compositor_;
};

// Keeps what the core sends and passes it on to the shell.
class Tap final : public lib::EventSink {
public:
    explicit Tap(lib::EventSink* next) : next_(next) {}
    void emit(std::string_view event, const lib::Json& payload) override {
        record("", event, payload);
        next_->emit(event, payload);
    }
    void emit_to(std::string_view label, std::string_view event, const lib::Json& payload) override {
        record(label, event, payload);
        next_->emit_to(label, event, payload);
    }
    void emit_then(std::string_view event, const lib::Json& payload, std::function<void()> taken) override {
        record("", event, payload);
        next_->emit_then(event, payload, std::move(taken));
    }
    std::optional<std::string> payload_of(std::string_view event) {
        std::lock_guard lock(mutex_);
        for (auto it = seen_.rbegin(); it != seen_.rend(); ++it)
            if (it->first == event) return it->second; // the latest
        return std::nullopt;
    }
    // Waits until `condition` holds, checked now and after each event the core sends, for at
    // most `interval` as written: how long an attempt (a probe sent to a page that may still be
    // loading) is given before the caller makes it again.
    template <class F>
    bool wait_until(F&& condition, std::chrono::milliseconds interval) {
        auto deadline = std::chrono::steady_clock::now() + interval;
        std::unique_lock lock(mutex_);
        for (;;) {
            auto before = seen_.size();
            lock.unlock();
            bool holds = condition();
            lock.lock();
            if (holds) return true;
            if (!changed_.wait_until(lock, deadline, [&] { return seen_.size() != before; })) return false;
        }
    }

private:
    void record(std::string_view, std::string_view event, const lib::Json& payload) {
        std::lock_guard lock(mutex_);
        seen_.emplace_back(std::string(event), payload.dump());
        changed_.notify_all();
    }
    lib::EventSink* next_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> seen_;
};

// Runs xdotool with `args` on `display`; answers what it printed, or nothing when it failed.
inline std::optional<std::string> xdotool_output(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string env_display = "DISPLAY=" + display;
    char* envp[] = {env_display.data(), nullptr};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, "/usr/bin/xdotool", &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    ::close(fds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// Runs xdotool with `args` on `display` (XTest input, as the user's): true when it succeeded.
inline bool xdotool(const std::string& display, std::vector<std::string> args) {
    return xdotool_output(display, std::move(args)).has_value();
}

// Moves the pointer to (x, y) and clicks there.
inline bool click_at(const std::string& display, int x, int y) {
    return xdotool(display, {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

// Waits up to `interval` as written for `condition`, looking every 50 ms: how long an attempt (a
// click, a window asked to show) is given before the caller makes it again. The wait around it
// guards against a hang.
template <class F>
bool within(F&& condition, std::chrono::milliseconds interval) {
    auto deadline = std::chrono::steady_clock::now() + interval;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

// Waits until `condition` holds, looking at the windows' state every 50 ms; answers whether it
// did. `limit` only guards against a hang (support/hang_limit.hpp).
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds limit = 30s) {
    return within(std::forward<F>(condition), hang_limit(limit));
}

// Sends `expression`'s value (once the page has painted with its fonts) back as the event
// `name`; the test reads it from the tap.
inline std::string report_script(std::string_view name, std::string_view expression) {
    return std::string(R"JS((function () {
  var send = function (value) { window.__ZEL_SHELL__.send(JSON.stringify({id: 9100, cmd: "plugin:event|emit", args: {event: ")JS") +
           std::string(name) + R"JS(", payload: value}})); };
  var go = function () { requestAnimationFrame(function () { requestAnimationFrame(function () { try { send()JS" +
           std::string(expression) + R"JS(); } catch (e) { send("error: " + e); } }); }); };
  (document.fonts ? document.fonts.ready : Promise.resolve()).then(go, go);
})())JS";
}

// The main page's value of `expression`, as JSON text, or nothing when the page did not answer
// (asked again each `each` without an answer, until `limit`).
inline std::optional<std::string> ask_page(shell::Backend& shell, Tap& tap, const std::string& name,
                                           const std::string& expression, std::chrono::milliseconds each = 1s,
                                           std::chrono::milliseconds limit = 10s) {
    std::optional<std::string> seen;
    eventually([&] {
        shell.run_script("main", report_script(name, expression));
        return tap.wait_until([&] { return (seen = tap.payload_of(name)).has_value(); }, each);
    }, limit);
    return seen;
}

// Asks until the main page's value of `expression` is `expected`; answers the last value seen.
inline std::string wait_page(shell::Backend& shell, Tap& tap, const std::string& expression, const std::string& expected) {
    static std::atomic<int> probes = 0;
    std::string last = "nothing";
    eventually([&] {
        auto value = ask_page(shell, tap, "probe:page" + std::to_string(++probes), expression);
        if (value) last = *value;
        return value == expected;
    });
    return last;
}

// Runs `script` in the page of `label` and waits until the window refused a navigation to an
// address that starts with `address`: the attempt is over then, and its page is what stays.
inline bool refuses(shell::Backend& shell, std::string_view label, const std::string& script, std::string_view address) {
    auto before = shell.refused_navigations(label).count;
    if (!shell.run_script(label, script)) return false;
    return eventually([&] {
        auto now = shell.refused_navigations(label);
        auto fresh = std::min<std::uint64_t>(now.count - before, now.latest.size());
        return std::any_of(now.latest.end() - std::ptrdiff_t(fresh), now.latest.end(),
                           [&](const std::string& uri) { return uri.starts_with(address); });
    });
}

// Points the program at the fake backend `url` for sign-in (through the test browser, the session
// kept in memory) and builds the configuration that reads it.
inline void sign_in_against(const std::string& url) {
    ::setenv("ZEL_BACKEND_URL", url.c_str(), 1);
    ::setenv("ZEL_BROWSER", test::build_path("tools/zel-test-browser").c_str(), 1);
    ::setenv("ZEL_KEYCHAIN", "memory", 1);
    config::install_context(config::build_context());
}

// Signs in from the main window's sign-in screen (the backend's provider answers at once) and
// waits for the main shell. The button shows once the stored session has been looked for:
// until the main shell shows, it is pressed whenever it is there and enabled.
inline bool sign_in(shell::Backend& shell, Tap& tap) {
    return eventually([&] {
        shell.run_script("main", R"JS(Array.from(document.querySelectorAll("button"))
            .find(function (b) { return /Microsoft/.test(b.textContent) && !b.disabled; })?.click())JS");
        shell.run_script("main", report_script("probe:signed-in", R"JS(document.querySelector('[data-testid="barra-dos-modulos"]') !== null)JS"));
        return tap.wait_until([&] { return tap.payload_of("probe:signed-in") == "true"; }, 2s);
    });
}

// Runs `script`, which reloads the main page, and waits until the new page shows the main shell.
// The old page marks itself first, so that an answer it still gives does not count.
inline bool reload_main(shell::Backend& shell, Tap& tap, std::string_view script) {
    static std::atomic<int> reloads = 0;
    const auto name = "probe:reloaded" + std::to_string(++reloads);
    if (!shell.run_script("main", "window.__zelOldPage = true; " + std::string(script))) return false;
    return eventually([&] {
        shell.run_script("main", report_script(name, R"JS(window.__zelOldPage === undefined &&
            document.querySelector('[data-testid="barra-dos-modulos"]') !== null)JS"));
        return tap.wait_until([&] { return tap.payload_of(name) == "true"; }, 2s);
    });
}

// Signs in (see `sign_in`), then reloads the page on the light theme and waits for the shell
// again, so screenshots compare alike.
inline bool sign_in_on_light_theme(shell::Backend& shell, Tap& tap) {
    return sign_in(shell, tap) && reload_main(shell, tap, "localStorage.setItem('zel.theme', 'light'); location.reload()");
}

// Where screenshots are kept, for people to compare with Chromium's.
inline std::filesystem::path artifacts_dir() {
    std::filesystem::path dir = test::build_path("artifacts");
    std::filesystem::create_directories(dir);
    return dir;
}

// A window as the screen shows it, written as a PNG (from the loop thread).
inline bool screenshot(shell::Backend& shell, std::string_view label, const std::filesystem::path& file) {
    auto position = shell.outer_position(label);
    auto size = shell.outer_size(label);
    if (!position || !size) return false;
    std::promise<bool> done;
    shell.post([&] {
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), int(position->x), int(position->y),
                                                     int(size->width), int(size->height));
        bool ok = shot && gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
        if (shot) g_object_unref(shot);
        done.set_value(ok);
    });
    return done.get_future().get();
}

// The colour the screen shows at (x, y) of a window, counted from its outer corner, as CSS
// writes it ("rgb(250, 249, 245)"); nothing when the window is not there.
inline std::optional<std::string> pixel_of(shell::Backend& shell, std::string_view label, int x, int y) {
    auto position = shell.outer_position(label);
    if (!position) return std::nullopt;
    std::promise<std::optional<std::string>> done;
    shell.post([&] {
        std::optional<std::string> colour;
        GdkPixbuf* shot =
            gdk_pixbuf_get_from_window(gdk_get_default_root_window(), int(position->x) + x, int(position->y) + y, 1, 1);
        if (shot) {
            const guchar* p = gdk_pixbuf_read_pixels(shot);
            colour = "rgb(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
            g_object_unref(shot);
        }
        done.set_value(colour);
    });
    return done.get_future().get();
}

// The desktop theme's window background, as CSS writes it.
inline std::string desktop_background(shell::Backend& shell) {
    std::promise<std::string> done;
    shell.post([&] {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GdkRGBA c{0, 0, 0, 1};
        gtk_style_context_lookup_color(gtk_widget_get_style_context(window), "theme_bg_color", &c);
        gtk_widget_destroy(window);
        auto byte = [](double v) { return std::to_string(int(v * 255 + 0.5)); };
        done.set_value("rgb(" + byte(c.red) + ", " + byte(c.green) + ", " + byte(c.blue) + ")");
    });
    return done.get_future().get();
}

// The calls the pages made, in order: which window, which command, its arguments as JSON text.
class CallLog {
public:
    struct Entry {
        std::string label;
        std::string command;
        std::string args;
    };
    void record(const lib::Call& call) {
        std::lock_guard lock(mutex_);
        calls_.push_back({call.window_label, call.command, call.args.dump()});
    }
    // The arguments of every call of `command` from the window `label`.
    std::vector<std::string> args_of(std::string_view label, std::string_view command) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& c : calls_)
            if (c.label == label && c.command == command) out.push_back(c.args);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<Entry> calls_;
};

// The application in the GTK shell on a thread of its own, its data in `data_dir`; events the
// core sends pass through `tap`. `after_setup` runs on the loop thread right after the setup step;
// `clock` is the application's (the machine's when null).
class DesktopApp {
public:
    explicit DesktopApp(std::filesystem::path data_dir, std::function<void(const lib::AppHandle&)> after_setup = {},
                        std::shared_ptr<lib::Clock> clock = nullptr)
        : app(lib::AppHandle::create(lib::AppOptions{.clock = std::move(clock)})), options_{.app = app} {
        options_.args = {"zel-desktop"};
        options_.data_dir = std::move(data_dir);
        options_.invoke = [calls = calls, handle = app](lib::Call call) {
            calls->record(call);
            app::invoke_handler(handle, std::move(call));
        };
        options_.setup = [this, after_setup = std::move(after_setup)]() -> std::optional<std::string> {
            tap = std::make_shared<Tap>(shell::current_backend());
            app.set_event_sink(tap);
            auto failed = app::setup_in(app, options_.data_dir);
            if (after_setup) after_setup(app);
            ready_.set_value();
            return failed;
        };
        loop_ = std::thread([this] { status = shell::run(options_); });
        if (ready_.get_future().wait_for(hang_limit(30s)) == std::future_status::ready) shell = shell::current_backend();
    }
    ~DesktopApp() { stop(); }
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;

    // Asks the program to quit, waits for its loop and ends the application in order; answers
    // its exit status.
    int stop() {
        if (loop_.joinable()) {
            shell::request_exit(0);
            loop_.join();
        }
        app.shutdown();
        return status.load();
    }

    lib::AppHandle app;
    std::shared_ptr<CallLog> calls = std::make_shared<CallLog>();
    std::shared_ptr<Tap> tap;
    shell::Backend* shell = nullptr; // none when start-up did not finish in time
    std::atomic<int> status{-1};     // -1 while running

private:
    shell::ShellOptions options_;
    std::promise<void> ready_;
    std::thread loop_;
};

} // namespace zel::test
