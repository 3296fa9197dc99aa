#include "auth/browser.hpp"

#include "config/app_config.hpp"
#include "lib/process.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace zel::auth {

namespace {

std::mutex opener_mutex;
BrowserOpener custom_opener;
ProgramOpener custom_program_opener;

std::error_code spawn_detached(std::vector<std::string> args) {
    lib::Spawn s;
    s.argv = std::move(args);
    s.env = lib::environment_of({"PATH", "HOME", "USER", "LOGNAME", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                 "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_DATA_DIRS",
                                 "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_DATA_HOME",
                                 "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "BROWSER"});
    ZEL_TRY(pid_t opener, lib::spawn(s));
    // Reaped in the background: the opener may outlive this call (a browser it starts).
    std::thread([pid = opener] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

std::error_code default_opener(const std::string& url) {
    if (config::development_build()) {
        const char* custom = std::getenv("ZEL_BROWSER");
        if (custom && *custom) return spawn_detached({custom, url});
    }
    return spawn_detached({"xdg-open", url});
}

// A test's opener, read or replaced under the lock.
template <class F>
F installed(const F& slot) {
    std::lock_guard lock(opener_mutex);
    return slot;
}
template <class F>
void install(F& slot, F opener) {
    std::lock_guard lock(opener_mutex);
    slot = std::move(opener);
}

} // namespace

std::error_code open_browser(const std::string& url) {
    auto opener = installed(custom_opener);
    return opener ? opener(url) : default_opener(url);
}

void set_browser_opener(BrowserOpener opener) { install(custom_opener, std::move(opener)); }

std::error_code open_program(const std::vector<std::string>& argv) {
    auto opener = installed(custom_program_opener);
    return opener ? opener(argv) : spawn_detached(argv);
}

void set_program_opener(ProgramOpener opener) { install(custom_program_opener, std::move(opener)); }

std::string io_error_kind(const std::error_code& ec) {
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
