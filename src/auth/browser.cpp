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

std::error_code spawn_detached(const std::string& program, const std::string& url) {
    lib::Spawn s;
    s.argv = {program, url};
    s.env = lib::environment_of({"PATH", "HOME", "USER", "LOGNAME", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES",
                                 "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_DATA_DIRS",
                                 "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "XDG_DATA_HOME",
                                 "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "BROWSER"});
    auto pid = lib::spawn(s);
    if (!pid) return pid.error();
    // Reaped in the background: the opener may outlive this call (a browser it starts).
    std::thread([pid = *pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

std::error_code default_opener(const std::string& url) {
    if (config::development_build()) {
        const char* custom = std::getenv("ZEL_BROWSER");
        if (custom && *custom) return spawn_detached(custom, url);
    }
    return spawn_detached("xdg-open", url);
}

} // namespace

std::error_code open_browser(const std::string& url) {
    BrowserOpener opener;
    {
        std::lock_guard lock(opener_mutex);
        opener = custom_opener;
    }
    return opener ? opener(url) : default_opener(url);
}

void set_browser_opener(BrowserOpener opener) {
    std::lock_guard lock(opener_mutex);
    custom_opener = std::move(opener);
}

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
