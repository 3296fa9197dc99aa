#include "auth/browser.hpp"

#include "config/app_config.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace zel::auth {

namespace {

std::mutex opener_mutex;
BrowserOpener custom_opener;

constexpr const char* allowed_env[] = {
    "PATH", "HOME", "USER", "LOGNAME", "LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "DISPLAY", "WAYLAND_DISPLAY",
    "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
    "XDG_DATA_HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "BROWSER",
};

std::error_code spawn_detached(const std::string& program, const std::string& url) {
    std::vector<std::string> env_text;
    for (const char* name : allowed_env) {
        if (const char* v = std::getenv(name)) env_text.push_back(std::string(name) + "=" + v);
    }
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = program, arg = url;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    int rc = program.find('/') == std::string::npos
                 ? posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, envp.data())
                 : posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, envp.data());
    if (rc != 0) return std::error_code(rc, std::generic_category());
    // Reaped in the background: the opener may outlive this call (a browser it starts).
    std::thread([pid] {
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
