/*
 * Serves the plug-in list, the relay, the agent route and the test plug-ins' site, with answers a
 * test can script. The API handlers first ask for a readable identity token, then note what was
 * sent and answer from the shared state under its lock. Ordinary agent turns are answered with a
 * ready list of events, while slow ones get a thread each that keeps writing to a live body after
 * the handler has returned. The destructor tells those threads to end and joins them, so the
 * server object has to live as long as its slow answers are wanted.
 */
#include "fake_backend/plugin_routes.hpp"

#include "fake_backend/ai_routes.hpp"
#include "fake_backend/replies.hpp"

#include "auth/session.hpp"
#include "support/build_paths.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace zel::fake {

using Json = nlohmann::ordered_json;

struct PluginServer::State {
    // Guards all the fields below, including the piece counter of each slow answer.
    mutable std::mutex lock;
    std::string list;
    std::function<std::string(const RelayCall&)> relay;
    std::vector<RelayCall> calls;
    std::vector<RelayCall> ia_calls;
    // Slow answers, each written by a thread of its own until the program hangs up, a minute
    // has passed or the server ends.
    struct Slow {
        std::string plugin;
        std::shared_ptr<LiveBody> body;
        std::size_t pieces = 0;
    };
    // Entries stay after their stream has finished, so a test can still look at them.
    std::vector<std::shared_ptr<Slow>> slow;
    std::vector<std::thread> writers;
    std::condition_variable wake;
    bool ending = false;
};

namespace {

// Any bearer token whose claims can be read will do; which user it names plays no part.
bool plugin_caller(const Request& r) { return auth::read_claims(r.bearer()).has_value(); }

Reply plugin_refusal() { return Reply::json(401, R"({"error":"unauthorized"})"); }

// For plug-in "demo" and {"method":"GET","path":"/x"} the reply's body is
// {"plugin":"demo","method":"GET","path":"/x","body":null}. A request that is not a JSON object
// gives the plug-in's id alone, since the parse is told not to throw.
std::string echo(const RelayCall& call) {
    Json sent = Json::parse(call.body, nullptr, false);
    Json body = {{"plugin", call.plugin}};
    if (sent.is_object())
        for (const char* key : {"method", "path", "body"}) body[key] = sent.contains(key) ? sent[key] : Json(nullptr);
    return Json{{"status", 200}, {"body", body}}.dump();
}

using replies::text_of;

// The default answer to a turn (see the header).
std::vector<Json> agent_answer(const Json& turn) {
    const auto message = text_of(turn, "mensagem");
    const auto* tools = turn.is_object() && turn.contains("ferramentas") ? &turn["ferramentas"] : nullptr;
    // Both the word and a non-empty list are needed, or reading the first tool below would have
    // nothing to read; otherwise the turn gets the plain text answer.
    if (message.find("ferramenta") != std::string::npos && tools != nullptr && tools->is_array() && !tools->empty()) {
        const auto name = text_of((*tools)[0], "nome");
        // The two drafts join to {"q":"itens"}, the same arguments the client_tools call then
        // carries, so a client that assembles drafts ends with the final call. Keep the two in
        // step.
        return {{{"type", "status"}, {"phase", "calling_tools"}},
                {{"type", "tool_draft"}, {"index", 0}, {"name", name}, {"delta", "{\"q\":"}},
                {{"type", "tool_draft"}, {"index", 0}, {"name", name}, {"delta", "\"itens\"}"}},
                {{"type", "client_tools"},
                 {"text", "Vou consultar a ferramenta."},
                 {"calls", {{{"id", "chamada-1"}, {"name", name}, {"arguments", "{\"q\":\"itens\"}"}}}},
                 {"resolved", Json::array()}},
                {{"type", "usage"}, {"costUsd", 0.0012}},
                {{"type", "done"}, {"text", ""}}};
    }
    auto events = answer_events("Olá! Aqui é o agente " + text_of(turn, "agente") + ". Você disse: " + message, 12);
    // Goes in just before the last event, so the stream still closes with it. This needs
    // answer_events to return at least one event.
    events.insert(events.end() - 1, Json{{"type", "usage"}, {"costUsd", 0.0012}});
    return events;
}

// Slashes, capitals and ".." are refused, because the name becomes part of a path on disk.
bool site_name(const std::string& name) {
    return !name.empty() && name.find("..") == std::string::npos &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string::npos;
}

// A file of the test plug-ins' site, from the source tree.
Reply site_file(const std::string& site, const std::string& file) {
    // An empty site stands for the site's root folder and skips the name check; an empty file name
    // is refused.
    if ((!site.empty() && !site_name(site)) || !site_name(file)) return Reply::text(404, "not found");
    std::filesystem::path path = test::source_path("tests/fake_backend/plugin_site");
    if (!site.empty()) path /= site;
    path /= file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return Reply::text(404, "not found");
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string type = "text/plain; charset=utf-8";
    if (file.ends_with(".html")) type = "text/html; charset=utf-8";
    else if (file.ends_with(".js")) type = "text/javascript; charset=utf-8";
    return Reply::text(200, std::move(body), type);
}

} // namespace

// The address comes without a slash at its end, as "/demo/" and the like are appended to it.
std::string PluginServer::site_list(const std::string& site_url) {
    Json list = Json::parse(demo_list(site_url + "/demo/"));
    list["plugins"].push_back({{"id", "other"},
                               {"namePt", "Outro"},
                               {"nameEn", "Other"},
                               {"url", site_url + "/other/"},
                               {"position", 2},
                               {"icon", nullptr}});
    list["plugins"].push_back({{"id", "hostile"},
                               {"namePt", "Hostil"},
                               {"nameEn", "Hostile"},
                               {"url", site_url + "/hostile/"},
                               {"position", 3},
                               {"icon", nullptr}});
    return list.dump();
}

std::string PluginServer::demo_list(const std::string& page_url) {
    // The extra pair of braces makes "plugins" an array of one entry, which site_list relies on
    // when it appends to it.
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

PluginServer::PluginServer(FakeBackend& fake, std::chrono::milliseconds gap) : state_(std::make_shared<State>()) {
    state_->list = demo_list(fake.https_url() + "/plugin-sites/demo/");
    // The test plug-ins' site (served over http and https alike): the bridge client, each
    // plug-in's page under its own path, its manifest and the demo's icon.
    fake.route("GET", "/plugin-sites/{file}", [](const Request& r) {
        // "/plugin-sites/demo/" is a plug-in's page; "/plugin-sites/bridge.js" a file of the site.
        const auto& name = r.params.at("file");
        return name.find('.') == std::string::npos ? site_file(name, "index.html") : site_file("", name);
    });
    fake.route("GET", "/plugin-sites/{site}/{file}", [](const Request& r) {
        const auto& site = r.params.at("site");
        const auto& file = r.params.at("file");
        // Built from the address and not read from disk, so the id always matches the {site} asked
        // for.
        if (file == "zel-plugin.json") {
            Json manifest = {{"id", site}, {"ponte", 1}};
            if (site == "demo") manifest["icone"] = "icone.svg";
            return Reply::json(200, manifest.dump());
        }
        if (site == "demo" && file == "icone.svg")
            return Reply::text(200, R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><rect width="24" height="24"/></svg>)",
                               "image/svg+xml");
        return site_file(site, file);
    });
    // The HTTPS port's certificate, for a program run told to trust it (ZEL_PLUGIN_CERT).
    fake.route("GET", "/plugin-sites/cert.pem",
               [pem = fake.https_certificate_pem()](const Request&) { return Reply::text(200, pem, "application/x-pem-file"); });
    // What the hostile test page found out (read back with the fake's request log).
    fake.route("POST", "/plugin-sites/relatorio", [](const Request&) { return Reply::empty(204); });
    // Set before the call route exists, and set_relay never stores an empty function, so the
    // handler can call the relay without testing it.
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
        // Copied out so that it runs without the lock. A scripted relay may then call
        // relay_calls() or set_relay(), which would deadlock if the lock were still held.
        std::function<std::string(const RelayCall&)> relay;
        {
            std::lock_guard lock(s->lock);
            s->calls.push_back(call);
            relay = s->relay;
        }
        return Reply::json(200, relay(call));
    });
    fake.route("GET", "/api/v1/plugins/{id}/ia/agents", [](const Request& r) {
        if (!plugin_caller(r)) return plugin_refusal();
        Json agents = {{"agentes",
                        {{{"id", "assistente"}, {"nome", "Assistente"}, {"categoria", r.query_value("category").value_or("")}}}}};
        return Reply::json(200, agents.dump());
    });
    fake.route("POST", "/api/v1/plugins/{id}/ia", [s, gap](const Request& r) {
        if (!plugin_caller(r)) return plugin_refusal();
        const auto turn = Json::parse(r.body, nullptr, false);
        // Covers text that does not parse as well as other JSON values. Such turns are not
        // recorded in ia_calls.
        if (!turn.is_object()) return Reply::json(400, R"({"error":"corpo_invalido"})");
        std::lock_guard lock(s->lock);
        s->ia_calls.push_back({r.params.at("id"), r.body});
        // Tested before the tools, so a message with both "devagar" and "ferramenta" gets the slow
        // answer.
        if (text_of(turn, "mensagem").find("devagar") == std::string::npos) return Reply::events(agent_answer(turn), gap);
        // Shared by the list that slow_streams reads, the writer thread and the reply, which
        // finish at different times.
        auto slow = std::make_shared<State::Slow>();
        slow->plugin = r.params.at("id");
        slow->body = std::make_shared<LiveBody>();
        s->slow.push_back(slow);
        s->writers.emplace_back([s, slow] {
            slow->body->send(sse({{"type", "status"}, {"phase", "answering"}}));
            std::unique_lock held(s->lock);
            // 300 waits of 200 ms make the minute, after which the stream is closed normally.
            for (int i = 0; i < 300; ++i) {
                // The wait gives up the lock while it sleeps, so the other routes and the
                // destructor can get in. It returns true only when the server is ending.
                if (s->wake.wait_for(held, std::chrono::milliseconds(200), [&] { return s->ending; })) break;
                // Looked at before each delta, so a piece is not counted once the program is known
                // to have hung up; there is then no done event to send either.
                if (slow->body->client_gone()) return;
                slow->body->send(sse({{"type", "delta"}, {"text", "pedaço " + std::to_string(i) + ". "}}));
                ++slow->pieces;
            }
            // Reached after the last delta and also when the server ends early, so a connected
            // program sees a complete stream in both cases.
            slow->body->send(sse({{"type", "done"}, {"text", ""}}));
            slow->body->end();
        });
        return Reply::live_body(slow->body);
    });
}

PluginServer::~PluginServer() {
    std::vector<std::thread> writers;
    {
        std::lock_guard lock(state_->lock);
        state_->ending = true;
        // The threads are taken out under the lock but joined without it: a writer needs the lock
        // to leave its wait, so joining while holding it would never finish.
        writers.swap(state_->writers);
    }
    state_->wake.notify_all();
    for (auto& w : writers) w.join();
}

void PluginServer::set_list(std::string body) {
    std::lock_guard lock(state_->lock);
    // Kept as raw text and sent unparsed, so a test may also set a malformed list.
    state_->list = std::move(body);
}

void PluginServer::set_relay(std::function<std::string(const RelayCall&)> reply) {
    std::lock_guard lock(state_->lock);
    // An empty function brings the default echo back.
    state_->relay = reply ? std::move(reply) : echo;
}

std::vector<RelayCall> PluginServer::relay_calls() const {
    std::lock_guard lock(state_->lock);
    return state_->calls;
}

std::vector<RelayCall> PluginServer::ia_calls() const {
    std::lock_guard lock(state_->lock);
    return state_->ia_calls;
}

std::vector<SlowStream> PluginServer::slow_streams() const {
    std::vector<SlowStream> out;
    std::lock_guard lock(state_->lock);
    // The hang-up is asked of the body at this moment, so it can show before the writer's next
    // turn notices it.
    for (const auto& slow : state_->slow) out.push_back({slow->plugin, slow->pieces, slow->body->client_gone()});
    return out;
}

} // namespace zel::fake
