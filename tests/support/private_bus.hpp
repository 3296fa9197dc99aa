#pragma once
// A private session bus for one test: a `dbus-daemon` of its own on a socket in a temporary
// directory, with no service that the bus could start. Stopped when the object goes.
#include "daemon.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace zel::test {

class PrivateBus {
public:
    PrivateBus() {
        std::string templ = (std::filesystem::temp_directory_path() / "zel-bus-XXXXXX").string();
        if (!::mkdtemp(templ.data())) return;
        dir_ = templ;
        auto config = dir_ / "session.conf";
        std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)" << dir_.string() << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
        daemon_ = std::make_unique<Daemon>(
            "/usr/bin/dbus-daemon",
            std::vector<std::string>{"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=5"},
            std::chrono::seconds(10));
    }
    ~PrivateBus() {
        daemon_.reset();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the daemon did not start.
    std::string address() const { return daemon_ ? daemon_->line() : std::string(); }

private:
    std::filesystem::path dir_;
    std::unique_ptr<Daemon> daemon_;
};

} // namespace zel::test
