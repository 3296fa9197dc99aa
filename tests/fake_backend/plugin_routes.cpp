#include "fake_backend/plugin_routes.hpp"

#include "auth/session.hpp"

#include <nlohmann/json.hpp>

#include <mutex>

namespace zel::fake {

using Json = nlohmann::ordered_json;

struct PluginServer::State {
    mutable std::mutex lock;
    std::string list;
    std::function<std::string(const RelayCall&)> relay;
    std::vector<RelayCall> calls;
};

namespace {

bool plugin_caller(const Request& r) { return auth::read_claims(r.bearer()).has_value(); }

Reply plugin_refusal() { return Reply::json(401, R"({"error":"unauthorized"})"); }

std::string echo(const RelayCall& call) {
    Json sent = Json::parse(call.body, nullptr, false);
    Json body = {{"plugin", call.plugin}};
    if (sent.is_object())
        for (const char* key : {"method", "path", "body"}) body[key] = sent.contains(key) ? sent[key] : Json(nullptr);
    return Json{{"status", 200}, {"body", body}}.dump();
}

} // namespace

std::string PluginServer::demo_list(const std::string& page_url) {
    return Json{{"plugins",
                 {{{"id", "demo"},
                   {"namePt", "Demonstração"},
                   {"nameEn", "Demo"},
                   {"url", page_url},
                   {"position", 1},
                   {"icon", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
                            "<circle cx=\"12\" cy=\"12\" r=\"9\"/></svg>"}}}}}
        .dump();
}

PluginServer::PluginServer(FakeBackend& fake) : state_(std::make_shared<State>()) {
    state_->list = demo_list(fake.https_url() + "/plugin-sites/demo/");
    // The demo plug-in's own site (served over http and https alike).
    fake.route("GET", "/plugin-sites/demo/zel-plugin.json", [](const Request&) {
        return Reply::json(200, R"({"id":"demo","ponte":1,"icone":"icone.svg"})");
    });
    fake.route("GET", "/plugin-sites/demo/icone.svg", [](const Request&) {
        return Reply::text(200, R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect width="24" height="24"/></svg>)",
                           "image/svg+xml");
    });
    // The HTTPS port's certificate, for a program run told to trust it (ZEL_PLUGIN_CERT).
    fake.route("GET", "/plugin-sites/cert.pem",
               [pem = fake.https_certificate_pem()](const Request&) { return Reply::text(200, pem, "application/x-pem-file"); });
    fake.route("GET", "/plugin-sites/demo/", [](const Request&) {
        return Reply::text(200, "<!doctype html><title>Demo</title><p>Plugin de demonstração</p>",
                           "text/html; charset=utf-8");
    });
    state_->relay = echo;
    auto s = state_;
    fake.route("GET", "/api/v1/plugins", [s](const Request& r) {
        if (!plugin_caller(r)) return plugin_refusal();
        std::lock_guard lock(s->lock);
        return Reply::json(200, s->list);
    });
    fake.route("POST", "/api/v1/plugins/{id}/call", [s](const Request& r) {
        if (!plugin_caller(r)) return plugin_refusal();
        RelayCall call{r.params.at("id"), r.body};
        std::function<std::string(const RelayCall&)> relay;
        {
            std::lock_guard lock(s->lock);
            s->calls.push_back(call);
            relay = s->relay;
        }
        return Reply::json(200, relay(call));
    });
}

void PluginServer::set_list(std::string body) {
    std::lock_guard lock(state_->lock);
    state_->list = std::move(body);
}

void PluginServer::set_relay(std::function<std::string(const RelayCall&)> reply) {
    std::lock_guard lock(state_->lock);
    state_->relay = reply ? std::move(reply) : echo;
}

std::vector<RelayCall> PluginServer::relay_calls() const {
    std::lock_guard lock(state_->lock);
    return state_->calls;
}

} // namespace zel::fake
