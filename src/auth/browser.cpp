/*
 * Hands URLs and command lines to an opener held in the application's state, or starts a program
 * itself when none is installed. Both open functions copy the installed opener, then call it or
 * fall back to spawn_detached, which passes the new process to the runtime's reaper. The setters
 * replace the same slots under the same lock.
 */
#include "auth/browser.hpp"

#include "config/app_config.hpp"
#include "lib/process.hpp"
#include "lib/runtime.hpp"

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace zel::auth {

namespace {

// The application's openers: the default ones unless a test installed its own.
struct Openers {
    std::mutex mutex;
    BrowserOpener browser;
    ProgramOpener program;
};

std::error_code spawn_detached(const lib::AppHandle& app, std::vector<std::string> args) {
    lib::Spawn s;
    s.argv = std::move(args);
    // Desktop programs need the display, session bus and XDG variables to reach the user's
    // session. One that is missing from this list does not reach the started program.
    s.env = lib::environment_of({"PATH", "HOME", "USER", "LOGNAME", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                 "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_DATA_DIRS",
                                 "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_DATA_HOME",
                                 "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "BROWSER"});
    ZEL_TRY(pid_t opener, lib::spawn(s));
    // Reaped in the background: the opener may outlive this call (a browser it starts).
    app.runtime().reap(opener);
    return {};
}

std::error_code default_opener(const lib::AppHandle& app, const std::string& url) {
    if (config::development_build()) {
        const char* custom = std::getenv("ZEL_BROWSER");
        // An empty ZEL_BROWSER counts as unset.
        if (custom && *custom) return spawn_detached(app, {custom, url});
    }
    return spawn_detached(app, {"xdg-open", url});
}

// An installed opener, read or replaced under the lock.
template <class F>
F installed(const lib::AppHandle& app, F Openers::*slot) {
    auto openers = app.states().ensure<Openers>();
    std::lock_guard lock(openers->mutex);
    // The copy is made while the lock is held, and the caller runs it after release, so an opener
    // may itself install another.
    return (*openers).*slot;
}
template <class F>
void install(const lib::AppHandle& app, F Openers::*slot, F opener) {
    auto openers = app.states().ensure<Openers>();
    std::lock_guard lock(openers->mutex);
    (*openers).*slot = std::move(opener);
}

} // namespace

std::error_code open_browser(const lib::AppHandle& app, const std::string& url) {
    auto opener = installed(app, &Openers::browser);
    // An empty std::function tests false, which is how setting an empty opener brings back the
    // default.
    return opener ? opener(url) : default_opener(app, url);
}

void set_browser_opener(const lib::AppHandle& app, BrowserOpener opener) {
    install(app, &Openers::browser, std::move(opener));
}

std::error_code open_program(const lib::AppHandle& app, const std::vector<std::string>& argv) {
    auto opener = installed(app, &Openers::program);
    // ZEL_BROWSER plays no part here.
    return opener ? opener(argv) : spawn_detached(app, argv);
}

void set_program_opener(const lib::AppHandle& app, ProgramOpener opener) {
    install(app, &Openers::program, std::move(opener));
}

std::string io_error_kind(const std::error_code& ec) {
    // Looks at the number alone, not the category, so ec is expected to hold an errno value.
    switch (ec.value()) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case ENOMEM: return "OutOfMemory";
    case EINTR: return "Interrupted";
    default: return "Other";
    }
}

} // namespace zel::auth
