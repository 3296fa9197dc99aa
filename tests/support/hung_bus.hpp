#pragma once
// A session bus that does not answer, for one test: a socket in a temporary directory that
// takes connections and never speaks (as a bus daemon stopped with SIGSTOP does), or one that
// lets the client through the authentication and then falls silent before the bus's greeting.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace zel::test {

class HungBus {
public:
    enum class Mode { silent, after_authentication };

    explicit HungBus(Mode mode = Mode::silent) {
        std::string templ = (std::filesystem::temp_directory_path() / "zel-hung-bus-XXXXXX").string();
        if (!::mkdtemp(templ.data())) return;
        dir_ = templ;
        auto path = (dir_ / "bus").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 16) != 0)
            return;
        address_ = "unix:path=" + path;
        // Silent: the connections wait in the backlog, accepted by nobody.
        if (mode == Mode::after_authentication && ::pipe2(stop_, O_CLOEXEC) == 0)
            thread_ = std::thread([this] { serve(); });
    }
    ~HungBus() {
        if (thread_.joinable()) {
            char byte = 1;
            [[maybe_unused]] auto n = ::write(stop_[1], &byte, 1);
            thread_.join();
        }
        for (int fd : {listener_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
        for (int fd : clients_) ::close(fd);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    HungBus(const HungBus&) = delete;
    HungBus& operator=(const HungBus&) = delete;

    // Empty when the socket could not be made.
    const std::string& address() const { return address_; }

private:
    // One client at a time: the authentication lines answered, then nothing ever again.
    void serve() {
        for (;;) {
            pollfd p[2] = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 || (p[0].revents & POLLIN)) return;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            clients_.push_back(client);
            if (!authenticate(client)) return;
        }
    }

    bool authenticate(int client) {
        std::string pending;
        for (;;) {
            pollfd p[2] = {{stop_[0], POLLIN, 0}, {client, POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 || (p[0].revents & POLLIN)) return false;
            char buf[512];
            auto n = ::read(client, buf, sizeof buf);
            if (n <= 0) return true;
            pending.append(buf, std::size_t(n));
            for (auto nl = pending.find("\r\n"); nl != std::string::npos; nl = pending.find("\r\n")) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 2);
                line.erase(0, line.find_first_not_of('\0'));
                std::string answer;
                if (line == "AUTH") answer = "REJECTED EXTERNAL\r\n";
                else if (line == "AUTH EXTERNAL") answer = "DATA\r\n";
                else if (line.starts_with("AUTH EXTERNAL ") || line.starts_with("DATA"))
                    answer = "OK 0123456789abcdef0123456789abcdef\r\n";
                else if (line == "NEGOTIATE_UNIX_FD") answer = "AGREE_UNIX_FD\r\n";
                else if (line == "BEGIN") return true; // the greeting that follows is never answered
                else answer = "ERROR\r\n";
                [[maybe_unused]] auto w = ::write(client, answer.data(), answer.size());
            }
        }
    }

    std::filesystem::path dir_;
    std::string address_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::vector<int> clients_;
    std::thread thread_;
};

} // namespace zel::test
