/*
 * Serves plug-in manifests and engine packages from two in-memory tables. The route handlers share
 * the state with the publishing methods and read it at request time, so a later publication shows
 * without a new package route. Every access to the tables and the down flag goes through the
 * state's lock.
 */
#include "fake_backend/engine_routes.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace zel::fake {

using Json = nlohmann::ordered_json;

struct EngineServer::State {
    std::mutex lock;
    std::map<std::string, std::string> manifests; // plug-in → manifest
    std::map<std::string, std::string> files;     // path → bytes
    bool down = false;
};

EngineServer::EngineServer(FakeBackend& fake) : fake_(fake), state_(std::make_shared<State>()) {
    auto s = state_;
    // Files are keyed by the whole request path, the same string `package_path` builds, so the
    // route's parameters go unread. The down flag is tested first, so even an unpublished file
    // drops the connection.
    fake.route("GET", "/motores/{id}/{versao}/{arquivo}", [s](const Request& r) {
        std::lock_guard lock(s->lock);
        if (s->down) return Reply::dropped();
        auto it = s->files.find(r.path);
        if (it == s->files.end()) return Reply::empty(404);
        return Reply::text(200, it->second, "application/octet-stream");
    });
}

void EngineServer::site(const std::string& plugin, const std::string& version, const std::string& executable,
                        const std::string& base) {
    Json manifest = {{"id", plugin},
                     {"ponte", 1},
                     {"motor", {{"versao", version}, {"executavel", executable}, {"base", base.empty() ? this->base(plugin) : base}}}};
    {
        // The manifest is stored before its route exists, and nothing erases it, so the handler's
        // `at` finds it.
        std::lock_guard lock(state_->lock);
        state_->manifests[plugin] = manifest.dump();
    }
    // A route of its own per plug-in, so other plug-in sites of the fake keep theirs.
    auto s = state_;
    fake_.route("GET", "/plugin-sites/" + plugin + "/zel-plugin.json", [s, plugin](const Request&) {
        std::lock_guard lock(s->lock);
        return Reply::json(200, s->manifests.at(plugin));
    });
}

void EngineServer::publish(const std::string& plugin, const std::string& version, std::string package,
                           std::string signature) {
    // Both files enter under one lock, so no request is answered between the package and its
    // signature.
    std::lock_guard lock(state_->lock);
    const auto path = package_path(plugin, version);
    state_->files[path] = std::move(package);
    state_->files[path + ".minisig"] = std::move(signature);
}

std::size_t EngineServer::publish_folder(const std::string& folder) {
    namespace fs = std::filesystem;
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::size_t count = 0;
    std::error_code ec;
    // With the error code, a folder that can't be opened gives an empty range: a missing root
    // answers 0, and a plain file among the plug-ins is skipped.
    for (const auto& plugin : fs::directory_iterator(folder, ec)) {
        for (const auto& version_dir : fs::directory_iterator(plugin.path(), ec)) {
            const auto package = version_dir.path() / "linux-x86_64.tar.gz";
            if (!fs::is_regular_file(package)) continue;
            const auto id = plugin.path().filename().string(), version = version_dir.path().filename().string();
            // The folder names are the data: "x/1.0.0/linux-x86_64.tar.gz" gives plug-in "x" at
            // version "1.0.0".
            site(id, version, "motor");
            publish(id, version, read(package), read(package.string() + ".minisig"));
            ++count;
        }
    }
    return count;
}

void EngineServer::set_down(bool down) {
    std::lock_guard lock(state_->lock);
    state_->down = down;
}

// Asking for the HTTPS address starts that listener if it isn't running yet.
std::string EngineServer::page(const std::string& plugin) const { return fake_.https_url() + "/plugin-sites/" + plugin + "/"; }
std::string EngineServer::base(const std::string& plugin) const { return fake_.https_url() + "/motores/" + plugin; }
std::string EngineServer::package_path(const std::string& plugin, const std::string& version) {
    return "/motores/" + plugin + "/" + version + "/linux-x86_64.tar.gz";
}

} // namespace zel::fake
