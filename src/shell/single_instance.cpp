#include "shell/single_instance.hpp"

#include "config/app_config.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace zel::shell {

namespace {

constexpr int handover_timeout_ms = 5000;
constexpr std::size_t max_message = 256 * 1024;

struct Address {
    sockaddr_un addr{};
    socklen_t length = 0;
    std::filesystem::path file; // empty for an abstract address
};

// The socket lives in the (private) data directory; when that path is too long for a local
// socket, an abstract address derived from it, checked by the peer's user id.
Address address_for(const std::filesystem::path& data_dir) {
    Address a;
    a.addr.sun_family = AF_UNIX;
    auto file = data_dir / "instance.sock";
    auto text = file.string();
    if (text.size() < sizeof(a.addr.sun_path)) {
        std::memcpy(a.addr.sun_path, text.c_str(), text.size() + 1);
        a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
        a.file = file;
        return a;
    }
    auto name = "zel-" + std::to_string(getuid()) + "-" +
                std::to_string(std::hash<std::string>{}(data_dir.string()));
    a.addr.sun_path[0] = '\0';
    std::memcpy(a.addr.sun_path + 1, name.c_str(), name.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        auto n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads up to a line break, waiting at most `timeout_ms` for each piece.
std::optional<std::string> read_line(int fd, int timeout_ms) {
    std::string out;
    char buf[4096];
    while (out.size() < max_message) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
        auto n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) return std::nullopt;
        out.append(buf, static_cast<std::size_t>(n));
        if (auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
    }
    return std::nullopt;
}

} // namespace

std::string encode_launch(const Launch& launch) {
    json::Value args = json::Value::array();
    for (const auto& a : launch.args) args.push_back(a);
    return json::write(json::Value{{"args", args}, {"cwd", launch.cwd}}) + "\n";
}

std::optional<Launch> decode_launch(std::string_view text) {
    auto value = json::parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    Launch launch;
    if (const auto* args = json::find(*value, "args"); args && args->is_array())
        for (const auto& a : *args)
            if (a.is_string()) launch.args.push_back(a.get<std::string>());
    if (const auto* cwd = json::find(*value, "cwd"); cwd && cwd->is_string()) launch.cwd = cwd->get<std::string>();
    return launch;
}

namespace {

struct FileLock {
    int fd = -1;
    explicit FileLock(const std::filesystem::path& path) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::flock(fd, LOCK_EX);
    }
    ~FileLock() {
        if (fd >= 0) ::close(fd); // also drops the lock
    }
};

} // namespace

struct SingleInstance::State {
    int listen_fd = -1;
    int wake[2] = {-1, -1};
    Address address;
    std::thread thread;
    std::atomic<bool> stopping{false};
};

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& data_dir, const Launch& launch,
                                                      Role& role) {
    role = Role::Unavailable;
    if (!config::ensure_private_dir(data_dir)) return nullptr;
    FileLock lock(data_dir / "instance.lock");
    auto address = address_for(data_dir);

    // Someone is there: hand over and wait for the acknowledgement.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address.addr), address.length) == 0) {
        bool handed = same_user(fd) && write_all(fd, encode_launch(launch)) && read_line(fd, handover_timeout_ms);
        ::close(fd);
        if (handed) {
            role = Role::HandedOver;
            return nullptr;
        }
        log::warn("zel::shell", "a instância aberta não respondeu; seguindo sem ela", {});
    } else {
        ::close(fd);
    }

    // Nobody answers: a socket file left over from an ended run is removed.
    if (!address.file.empty()) ::unlink(address.file.c_str());
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    auto old_mask = ::umask(0177);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address.addr), address.length);
    ::umask(old_mask);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    self->state_ = std::make_shared<State>();
    self->state_->listen_fd = fd;
    self->state_->address = address;
    if (::pipe2(self->state_->wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return nullptr;
    }
    role = Role::Primary;
    return self;
}

void SingleInstance::listen(std::function<void(Launch)> on_launch) {
    auto state = state_;
    if (!state || state->thread.joinable()) return;
    state->thread = std::thread([state, on_launch = std::move(on_launch)] {
        while (!state->stopping) {
            pollfd fds[2] = {{state->listen_fd, POLLIN, 0}, {state->wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents || state->stopping) return;
            int client = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                // Out of descriptors the launch stays queued and poll wakes at once: wait a
                // little (or for release) instead of spinning.
                if (lib::accept_pause(boost::system::error_code(errno, boost::system::system_category())))
                    ::poll(&fds[1], 1, 100);
                continue;
            }
            if (same_user(client)) {
                if (auto line = read_line(client, handover_timeout_ms)) {
                    if (auto launch = decode_launch(*line)) {
                        write_all(client, "ok\n");
                        on_launch(std::move(*launch));
                    }
                }
            }
            ::close(client);
        }
    });
}

void SingleInstance::release() {
    auto state = state_;
    if (!state || state->stopping.exchange(true)) return;
    if (state->wake[1] >= 0) {
        char b = 1;
        [[maybe_unused]] auto n = ::write(state->wake[1], &b, 1);
    }
    if (state->thread.joinable()) state->thread.join();
    ::close(state->listen_fd);
    ::close(state->wake[0]);
    ::close(state->wake[1]);
    if (!state->address.file.empty()) ::unlink(state->address.file.c_str());
}

SingleInstance::~SingleInstance() { release(); }

} // namespace zel::shell
