#include "fake_backend/engine_routes.hpp"

#include <nlohmann/json.hpp>

namespace zel::fake {

using Json = nlohmann::ordered_json;

struct EngineServer::State {
    std::mutex lock;
    std::map<std::string, std::string> manifests; // plug-in → manifest
    std::map<std::string, std::string> files;     // path → bytes
};

EngineServer::EngineServer(FakeBackend& fake) : fake_(fake), state_(std::make_shared<State>()) {
    auto s = state_;
    fake.route("GET", "/plugin-sites/{id}/zel-plugin.json", [s](const Request& r) {
        std::lock_guard lock(s->lock);
        auto it = s->manifests.find(r.params.at("id"));
        if (it == s->manifests.end()) return Reply::json(404, R"({"error":"not_found"})");
        return Reply::json(200, it->second);
    });
    fake.route("GET", "/motores/{id}/{versao}/{arquivo}", [s](const Request& r) {
        std::lock_guard lock(s->lock);
        auto it = s->files.find(r.path);
        if (it == s->files.end()) return Reply::empty(404);
        return Reply::text(200, it->second, "application/octet-stream");
    });
}

void EngineServer::site(const std::string& plugin, const std::string& versao, const std::string& executavel,
                        const std::string& base) {
    Json manifest = {{"id", plugin},
                     {"ponte", 1},
                     {"motor", {{"versao", versao}, {"executavel", executavel}, {"base", base.empty() ? this->base(plugin) : base}}}};
    std::lock_guard lock(state_->lock);
    state_->manifests[plugin] = manifest.dump();
}

void EngineServer::publish(const std::string& plugin, const std::string& versao, std::string package,
                           std::string signature) {
    std::lock_guard lock(state_->lock);
    const auto path = package_path(plugin, versao);
    state_->files[path] = std::move(package);
    state_->files[path + ".minisig"] = std::move(signature);
}

std::string EngineServer::page(const std::string& plugin) const { return fake_.https_url() + "/plugin-sites/" + plugin + "/"; }
std::string EngineServer::base(const std::string& plugin) const { return fake_.https_url() + "/motores/" + plugin; }
std::string EngineServer::package_path(const std::string& plugin, const std::string& versao) {
    return "/motores/" + plugin + "/" + versao + "/linux-x86_64.tar.gz";
}

} // namespace zel::fake
