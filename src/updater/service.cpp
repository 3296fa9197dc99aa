// The window shell's "updater" service: the update dialog's two calls, rows of the shell's
// services like its own ("plugin:updater|check", "plugin:updater|download_and_install").
#include "updater/updater.hpp"

#include "lib/command.hpp"
#include "lib/log.hpp"

#include <exception>

namespace zel::updater {

namespace {

using boost::asio::awaitable;
using Answer = zel::Result<lib::Json, std::string>;

// The release on offer ({"version", "currentVersion", "notes", "pubDate"}), or null; a failed
// check offers nothing.
awaitable<Answer> check(Updater& updater) {
    lib::Json offer = nullptr;
    try {
        auto found = co_await updater.check();
        if (found) offer = release_json(*found, updater.settings().running_version);
    } catch (const std::exception& e) {
        log::error("zel::updater", "a verificação de versão falhou", {{"error", e.what()}});
    }
    co_return Answer(boost::system::in_place_value, std::move(offer));
}

// The failure of an installation: its short code and the core's sentence (for the log and support).
lib::Json failure_of(const char* code, std::string message) {
    lib::Json failure = lib::Json::object();
    failure["code"] = code;
    failure["message"] = std::move(message);
    return failure;
}

// Downloads and installs the release found (the one of `version` when given); the failure's
// code and text otherwise.
awaitable<zel::Result<void, lib::Json>> download_and_install(lib::AppHandle app, Updater& updater,
                                                             std::optional<std::string> version) {
    lib::Json failure;
    try {
        auto done = co_await updater.download_and_install(std::move(app), std::move(version));
        if (done) co_return zel::Result<void, lib::Json>();
        failure = failure_of(done.error().code(), done.error().message());
    } catch (const std::exception& e) {
        log::error("zel::updater", "a instalação da atualização falhou", {{"error", e.what()}});
        failure = failure_of("unknown", std::string("interno: ") + e.what());
    }
    co_return zel::Result<void, lib::Json>(boost::system::in_place_error, std::move(failure));
}

} // namespace

const std::vector<lib::Command>& service_rows() {
    using lib::async;
    using lib::command;
    static const std::vector<lib::Command> rows = {
        command<&check>("plugin:updater|check", async, lib::Area::Shell),
        command<&download_and_install>("plugin:updater|download_and_install", async, lib::Area::Shell, {"version"}),
    };
    return rows;
}

} // namespace zel::updater
