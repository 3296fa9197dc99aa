#pragma once
// Plug-in sites with native engines and the servers their signed packages come from, for
// tests and the standalone program: a plug-in's manifest names the engine, and the package
// and its signature are served as published (over the fake's HTTPS port; http works too).
//
//   fake::EngineServer engines(fake);
//   engines.site("motorzinho", "1.0.0", "motor");                 // the manifest under /plugin-sites/motorzinho/
//   engines.publish("motorzinho", "1.0.0", package, signature);    // the two files
//   engines.page("motorzinho");                                    // the page address to open
//
// Routes:
//   GET /plugin-sites/{id}/zel-plugin.json    {"id", "ponte": 1, "motor": {versao, executavel, base}}
//   GET /motores/{id}/{versao}/{arquivo}      "linux-x86_64.tar.gz" and "linux-x86_64.tar.gz.minisig"
//                                             as published, else 404
// Tests script other answers with `FakeBackend::once` on the same routes (a 403, a false length,
// a slow piece, a redirect, a body that breaks off); `set_down(true)` makes the package routes
// drop every connection (the engine server is gone; the manifests stay).
#include "fake_backend.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zel::fake {

class EngineServer {
public:
    explicit EngineServer(FakeBackend& fake);

    // The manifest of a plug-in whose engine has this version and executable, its base on this
    // server (or `base` when given).
    void site(const std::string& plugin, const std::string& version, const std::string& executable,
              const std::string& base = {});
    void publish(const std::string& plugin, const std::string& version, std::string package, std::string signature);

    // Every "<folder>/<id>/<versao>/linux-x86_64.tar.gz" (and its ".minisig") published, with a
    // manifest naming version <versao> and the executable "motor"; answers how many.
    std::size_t publish_folder(const std::string& folder);
    void set_down(bool down);

    std::string page(const std::string& plugin) const;  // https …/plugin-sites/<id>/
    std::string base(const std::string& plugin) const;  // https …/motores/<id>
    static std::string package_path(const std::string& plugin, const std::string& version);

private:
    struct State;
    FakeBackend& fake_;
    std::shared_ptr<State> state_;
};

} // namespace zel::fake
