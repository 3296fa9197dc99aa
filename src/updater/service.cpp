// The window shell's "updater" service: the update dialog's two calls.
#include "updater/updater.hpp"

#include "lib/invoke.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "shell/services.hpp"

#include <exception>

namespace zel::updater {

namespace {

namespace asio = boost::asio;
using Respond = std::function<void(lib::Reply)>;

lib::Reply failed(std::string text) { return lib::Reply{false, lib::Json(std::move(text))}; }

asio::awaitable<void> answer_check(std::shared_ptr<Updater> updater, Respond respond) {
    try {
        auto found = co_await updater->check();
        respond(lib::Reply{true, found ? release_json(*found, updater->settings().running_version) : lib::Json(nullptr)});
    } catch (const std::exception& e) {
        log::error("zel::updater", "a verificação de versão falhou", {{"error", e.what()}});
        respond(lib::Reply{true, lib::Json(nullptr)}); // a failed check offers nothing
    }
}

asio::awaitable<void> answer_install(lib::AppHandle app, std::shared_ptr<Updater> updater,
                                     std::optional<std::string> version, Respond respond) {
    try {
        auto done = co_await updater->download_and_install(std::move(app), std::move(version));
        respond(done ? lib::Reply{true, lib::Json(nullptr)} : failed(done.error().message()));
    } catch (const std::exception& e) {
        log::error("zel::updater", "a instalação da atualização falhou", {{"error", e.what()}});
        respond(failed(std::string("interno: ") + e.what()));
    }
}

} // namespace

void register_service(const lib::AppHandle& app, std::shared_ptr<Updater> updater) {
    shell::register_service("updater", [app, updater](shell::ServiceCall call) {
        if (call.command == "check") {
            app.spawn([updater, respond = call.respond] { return answer_check(updater, respond); });
            return;
        }
        if (call.command == "download_and_install") {
            std::optional<std::string> version;
            if (auto it = call.args.find("version"); it != call.args.end() && it->is_string())
                version = it->get<std::string>();
            app.spawn([app, updater, version, respond = call.respond] {
                return answer_install(app, updater, version, respond);
            });
            return;
        }
        call.respond(shell::command_not_found(call.command));
    });
}

} // namespace zel::updater
