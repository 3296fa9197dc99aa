/*
 * Keeps one process per data directory by giving that process a Unix socket and passing later
 * launches to it. `claim` either connects to a running instance, sends the launch as one line and
 * waits for a reply line, or binds the socket itself. The bound descriptor then rests in the
 * shared state until `listen` moves it into an acceptor on a strand, where later launches are
 * taken one after another. `release`, which the destructor also runs, closes whichever of the two
 * exists and removes the socket file. The state's mutex keeps `listen` and `release` apart, and
 * once released the object cannot listen again.
 */
#include "shell/single_instance.hpp"

#include "config/app_config.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/process.hpp"
#include "lib/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace zel::shell {

namespace {

constexpr int handover_timeout_ms = 5000;
constexpr std::size_t max_message = 256 * 1024;

struct Address {
    sockaddr_un addr{};
    // The exact byte count given to `bind` and `connect`. It matters most for an abstract address,
    // where the kernel takes each byte within this length as part of the name.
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
    // Strictly less, to leave room for the closing zero byte: with Linux's 108-byte `sun_path`, a
    // path of 107 characters still fits and one of 108 takes the abstract form.
    if (text.size() < sizeof(a.addr.sun_path)) {
        std::memcpy(a.addr.sun_path, text.c_str(), text.size() + 1);
        a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size() + 1);
        a.file = file;
        return a;
    }
    // The user id keeps two users apart and the hash keeps data directories apart. The name always
    // fits: 4 + at most 10 digits + 1 + at most 20 digits is 35 bytes.
    auto name = "zel-" + std::to_string(getuid()) + "-" +
                std::to_string(std::hash<std::string>{}(data_dir.string()));
    // A leading zero byte is what makes the address abstract. Nothing appears in the file system,
    // so `file` stays empty and the later `unlink` calls are skipped.
    a.addr.sun_path[0] = '\0';
    std::memcpy(a.addr.sun_path + 1, name.c_str(), name.size());
    // Counts the leading zero byte and the name but no terminator; extra zeros would make it a
    // different address.
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

// The kernel supplies the peer's credentials, so nothing the peer sends can alter them. A failed
// query counts as another user.
bool same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// `send` may take only part of the data, so the loop drops what went out and goes on.
// `MSG_NOSIGNAL` turns a peer that has gone into a failed call; otherwise SIGPIPE could end the
// process.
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
    // Gives nothing on a timeout, an error, a peer that closes before the line break, or 256 KiB
    // without one. Whatever follows the line break in the same piece is dropped.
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

// A missing or wrongly typed field just leaves its member empty, so `{}` is a valid launch with no
// arguments and no directory.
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

// Serialises claims between processes. The constructor blocks until the current holder closes its
// descriptor; the kernel also drops the lock if that process dies, so the lock file itself never
// needs removing.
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
    int listen_fd = -1; // handed to the listening task, which closes it
    Address address;
    std::mutex mutex;
    // Set once and never cleared, so a `listen` that comes after the release does nothing.
    bool released = false;
    std::function<void()> stop_listening; // cancels the listening task's socket
};

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& data_dir, const Launch& launch,
                                                      Role& role) {
    // Set first so that each early return below already reports the right role.
    role = Role::Unavailable;
    if (!config::ensure_private_dir(data_dir)) return nullptr;
    // Held until `claim` returns. Without it, two simultaneous launches could both find nobody,
    // and the second would unlink the socket the first had just bound.
    FileLock lock(data_dir / "instance.lock");
    auto address = address_for(data_dir);

    // Someone is there: hand over and wait for the acknowledgement.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // Succeeds as soon as the other process has bound and listens, even before it accepts: the
    // connection waits in the kernel's queue, and the reply wait below covers that gap.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address.addr), address.length) == 0) {
        // The order matters: the peer's user is checked before any argument is sent. Any complete
        // line counts as the acknowledgement; its text is not compared.
        bool handed = same_user(fd) && write_all(fd, encode_launch(launch)) && read_line(fd, handover_timeout_ms);
        ::close(fd);
        if (handed) {
            role = Role::HandedOver;
            return nullptr;
        }
        // Control goes on to the binding below. A socket file is replaced by this process's own,
        // while an abstract address that is still held makes `bind` fail, and the role stays
        // `Unavailable`.
        log::warn("zel::shell", "a instância aberta não respondeu; seguindo sem ela", {});
    } else {
        ::close(fd);
    }

    // Nobody answers: a socket file left over from an ended run is removed.
    if (!address.file.empty()) ::unlink(address.file.c_str());
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    // `bind` creates the socket file, and this mask leaves it mode 0600, for the owner only. The
    // mask belongs to the whole process, so it is put back right after the call.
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
    role = Role::Primary;
    return self;
}

namespace {

namespace asio = boost::asio;
using Local = asio::local::stream_protocol;
// Makes awaited operations return their error code as a value instead of throwing it.
constexpr auto as_outcome = asio::as_tuple(asio::use_awaitable);

// One later launch: its line (within the hand-over's time), acknowledged.
asio::awaitable<std::optional<Launch>> take_launch(Local::socket& client) {
    if (!same_user(client.native_handle())) co_return std::nullopt;
    // Limits the whole line, unlike `read_line`, which allows the same time for each piece. The
    // timer shares the client's executor, the strand, so its handler never runs at the same moment
    // as this coroutine.
    asio::steady_timer limit(client.get_executor(), std::chrono::milliseconds(handover_timeout_ms));
    limit.async_wait([&client](boost::system::error_code ec) {
        if (ec) return; // the line came first
        boost::system::error_code ignored;
        client.cancel(ignored);
    });
    std::string text;
    // `n` counts through the line break, hence `n - 1` below: for `{}` and its line break `n` is 3
    // and two characters are decoded. A line that outgrows `max_message` ends in an error.
    auto [ec, n] = co_await asio::async_read_until(client, asio::dynamic_buffer(text, max_message), '\n', as_outcome);
    limit.cancel();
    if (ec) co_return std::nullopt;
    auto launch = decode_launch(std::string_view(text).substr(0, n - 1));
    if (!launch) co_return std::nullopt;
    // Sent before `on_launch` runs, so the other process need not wait for the handler. If the
    // reply cannot be written the launch is dropped, since its sender will carry on by itself.
    auto [wec, wn] = co_await asio::async_write(client, asio::buffer(std::string_view("ok\n")), as_outcome);
    if (wec) co_return std::nullopt;
    co_return launch;
}

asio::awaitable<void> take_launches(std::shared_ptr<Local::acceptor> acceptor, std::function<void(Launch)> on_launch) {
    for (;;) {
        auto [ec, client] = co_await acceptor->async_accept(as_outcome);
        if (ec) {
            // Closing the acceptor aborts the pending accept, which is how `stop_listening` ends
            // this loop.
            if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
            // Out of descriptors the launch stays queued and every accept fails at once: pause
            // instead of spinning until some are free again.
            if (auto pause = lib::accept_pause(ec)) {
                asio::steady_timer timer(acceptor->get_executor(), *pause);
                co_await timer.async_wait(as_outcome);
            }
            continue;
        }
        lib::close_on_exec(client.native_handle());
        // The next accept waits for this client and for `on_launch` to return, so a slow handler
        // delays the launches queued behind it.
        if (auto launch = co_await take_launch(client)) on_launch(std::move(*launch));
    }
}

} // namespace

void SingleInstance::listen(const lib::AppHandle& app, std::function<void(Launch)> on_launch) {
    auto state = state_;
    if (!state) return;
    std::lock_guard lock(state->mutex);
    // Does nothing after a release, without a descriptor, or when a task is already listening.
    if (state->released || state->listen_fd < 0 || state->stop_listening) return;
    // One task of the application on a strand of its own; the socket is closed there, at the
    // release or at the application's end.
    auto strand = asio::make_strand(app.runtime().executor());
    auto acceptor = std::make_shared<Local::acceptor>(strand);
    boost::system::error_code ec;
    // The exchange leaves -1 behind, so `release` cannot close a descriptor that now belongs to
    // the acceptor.
    acceptor->assign(Local(), std::exchange(state->listen_fd, -1), ec);
    if (ec) return;
    // The close is posted because the acceptor may only be touched on its strand, while `stop` can
    // be called from any thread. The captured pointer keeps the acceptor alive until then.
    auto stop = [acceptor, strand] {
        asio::post(strand, [acceptor] {
            boost::system::error_code ignored;
            acceptor->close(ignored);
        });
    };
    state->stop_listening = stop;
    app.spawn([acceptor, stop, root = app.runtime().root_stop(), on_launch = std::move(on_launch), strand]() mutable
                  -> asio::awaitable<void> {
        // If the application is already stopping, the callback runs right here and the loop below
        // ends at its first accept.
        std::stop_callback at_end(root, stop);
        co_await asio::co_spawn(strand, take_launches(acceptor, std::move(on_launch)), asio::use_awaitable);
    });
}

void SingleInstance::release() {
    auto state = state_;
    if (!state) return;
    std::function<void()> stop;
    {
        std::lock_guard lock(state->mutex);
        // Only the first call acts. By a second one, from the destructor for instance, another
        // process may have bound the same path, and unlinking again would remove its socket.
        if (state->released) return;
        state->released = true;
        // Moved out so that it runs after the mutex is let go.
        stop = std::move(state->stop_listening);
        if (state->listen_fd >= 0) ::close(std::exchange(state->listen_fd, -1));
    }
    if (stop) stop();
    if (!state->address.file.empty()) ::unlink(state->address.file.c_str());
}

SingleInstance::~SingleInstance() { release(); }

} // namespace zel::shell
