// The plug-in commands against the fake backend and the real store: the list, the relay,
// links, the data space, notes and file saving; and the site client against a loopback site.
#include "auth/browser.hpp"
#include "fake_backend/plugin_routes.hpp"
#include "backend/http.hpp"
#include "plugins/commands.hpp"
#include "plugins/options.hpp"
#include "plugins/plugins.hpp"
#include "storage/store.hpp"
#include "support/run.hpp"
#include "workspace/support.hpp"

#include <nlohmann/json.hpp>

#include <fstream>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class Plugins : public WorkspaceFixture {
protected:
    Plugins() : WorkspaceFixture(TestAppOptions{.features = {lib::feature_options(plugins::Options{})}}) {}
    void TearDown() override {
        auth::set_browser_opener(app, nullptr);
        WorkspaceFixture::TearDown();
    }
    // The application's plug-in options, which a test changes before the calls it makes.
    plugins::Options& options() { return app.state<plugins::Options>(); }
    std::pair<bool, json::Value> call_with(const std::string& name, const Json& args) {
        return invoke(name, args.dump());
    }
    std::string code(const std::string& name, const Json& args) { return code_of(name, args.dump()); }
    std::vector<fake::Request> sent_to(std::string_view prefix) const {
        std::vector<fake::Request> out;
        for (auto& r : fake->requests())
            if (r.path.starts_with(prefix)) out.push_back(r);
        return out;
    }
    void list_reply(int status, std::string body) {
        fake->route("GET", "/api/v1/plugins", [status, body](const fake::Request&) { return fake::Reply::json(status, body); });
    }
};

// ---- the list ----

TEST_F(Plugins, ListKeepsTheEntriesTheAppCanShowInServerOrder) {
    list_reply(200, R"({"plugins":[
        {"id":"agenda","namePt":"Agenda","nameEn":"Calendar","url":"https://h/a","position":2,"icon":"  <svg/>","x":1},
        ["x.y_z-1","P","E","https://h/p/index.html?q#f",2.5],
        {"id":"Upper","namePt":"a","nameEn":"b","url":"https://h/","position":1},
        {"id":"..","namePt":"a","nameEn":"b","url":"https://h/","position":1},
        {"id":"plain","namePt":"a","nameEn":"b","url":"http://h/","position":1},
        {"id":"user","namePt":"a","nameEn":"b","url":"https://u:p@h/","position":1},
        {"id":"png","namePt":"a","nameEn":"b","url":"https://h/","position":-3,"icon":"<SVG/>"},
        {"id":"null-icon","namePt":"a","nameEn":"b","url":"https://h/","position":0,"icon":null}]})");
    auto [ok, value] = call_with("plugins_list", Json::object());
    ASSERT_TRUE(ok) << value;
    EXPECT_EQ(value.dump(),
              R"([{"id":"agenda","namePt":"Agenda","nameEn":"Calendar","url":"https://h/a","position":2.0,)"
              R"("icon":"data:image/svg+xml;base64,ICA8c3ZnLz4="},)"
              R"({"id":"x.y_z-1","namePt":"P","nameEn":"E","url":"https://h/p/index.html?q#f","position":2.5,"icon":null},)"
              R"({"id":"png","namePt":"a","nameEn":"b","url":"https://h/","position":-3.0,"icon":null},)"
              R"({"id":"null-icon","namePt":"a","nameEn":"b","url":"https://h/","position":0.0,"icon":null}])");
    EXPECT_FALSE(sent_to("/api/v1/plugins").at(0).bearer().empty());
}

TEST_F(Plugins, ListRepliesWithoutAListAndBadShapes) {
    struct Case {
        int status;
        const char* body;
        const char* answer; // the JSON answered, or nullptr
        const char* code;   // the code, when it fails
    };
    const Case cases[] = {
        {200, "{}", "null", nullptr},
        {200, R"({"plugins":null})", "null", nullptr},
        {200, R"({"plugins":[]})", "[]", nullptr},
        {200, "", nullptr, "resposta_invalida"},
        {200, "[]", nullptr, "resposta_invalida"},
        {200, R"({"plugins":[{"id":"a","namePt":"a","nameEn":"b","url":"https://h/","position":null}]})", nullptr,
         "resposta_invalida"},
        {200, R"({"plugins":[{"id":"a","nameEn":"b","url":"https://h/","position":1}]})", nullptr, "resposta_invalida"},
        {200, R"({"plugins":[{"id":"ok","namePt":"a","nameEn":"b","url":"https://h/","position":1},{"id":1}]})", nullptr,
         "resposta_invalida"},
        {502, "", nullptr, "http_502"},
        {403, R"({"error":"sem_plugins"})", nullptr, "sem_plugins"},
    };
    for (const auto& c : cases) {
        list_reply(c.status, c.body);
        LogLines lines;
        auto [ok, value] = call_with("plugins_list", Json::object());
        if (c.answer) {
            EXPECT_TRUE(ok) << c.body;
            EXPECT_EQ(value, Json::parse(c.answer)) << c.body;
        } else {
            EXPECT_FALSE(ok) << c.body;
            EXPECT_EQ(value, c.code) << c.body;
            EXPECT_EQ(lines.count("a lista de plugins veio num formato inesperado"),
                      std::string_view(c.code) == "resposta_invalida" ? 1u : 0u)
                << c.body;
        }
    }
    sign_out();
    EXPECT_EQ(code("plugins_list", Json::object()), "sync_offline");
}

TEST_F(Plugins, TheFakeBackendListsItsDemoPluginAndEchoesRelayedCalls) {
    fake::PluginServer server(*fake);
    auto [ok, list] = call_with("plugins_list", Json::object());
    ASSERT_TRUE(ok) << list;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], "demo");
    EXPECT_TRUE(list[0]["icon"].get<std::string>().starts_with("data:image/svg+xml;base64,"));
    auto [relayed, reply] = call_with("plugin_api", {{"id", "demo"}, {"method", "PATCH"}, {"path", "/a"}, {"body", {1, 2}}});
    ASSERT_TRUE(relayed) << reply;
    EXPECT_EQ(reply, Json::parse(R"({"status":200,"body":{"plugin":"demo","method":"PATCH","path":"/a","body":[1,2]}})"));
    ASSERT_EQ(server.relay_calls().size(), 1u);
}

// ---- the relay and links ----

TEST_F(Plugins, RelaySendsTheCallAndAnswersTheReportedReply) {
    std::vector<std::string> bodies;
    fake->route("POST", "/api/v1/plugins/{id}/call", [&](const fake::Request& r) {
        bodies.push_back(r.body);
        return fake::Reply::json(200, R"({"status":404,"body":{"erro":"x"},"extra":1})");
    });
    auto [ok, value] = call_with("plugin_api", {{"id", "agenda"}, {"method", "GET"}, {"path", "/itens?x=1"}});
    ASSERT_TRUE(ok) << value;
    EXPECT_EQ(value, Json::parse(R"({"status":404,"body":{"erro":"x"}})")); // the API's 404 is an answer
    (void)call_with("plugin_api", {{"id", "agenda"}, {"method", "POST"}, {"path", "/x"}, {"body", nullptr}});
    (void)call_with("plugin_api", {{"id", "agenda"}, {"method", "PUT"}, {"path", "/x"}, {"body", {{"a", 1}}}});
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(Json::parse(bodies[0]), Json::parse(R"({"method":"GET","path":"/itens?x=1"})"));
    EXPECT_EQ(Json::parse(bodies[1]), Json::parse(R"({"method":"POST","path":"/x"})"));
    EXPECT_EQ(Json::parse(bodies[2]), Json::parse(R"({"method":"PUT","path":"/x","body":{"a":1}})"));
    EXPECT_EQ(sent_to("/api/v1/plugins/").at(0).target, "/api/v1/plugins/agenda/call");
}

TEST_F(Plugins, RelayRefusesBadIdsMethodsAndPathsBeforeSending) {
    struct Case {
        std::string id, method, path;
    };
    const std::vector<Case> cases = {
        {"Agenda", "GET", "/x"}, {"", "GET", "/x"},          {std::string(65, 'a'), "GET", "/x"},
        {"a/b", "GET", "/x"},    {"..", "GET", "/x"},        {".", "GET", "/x"},
        {"agenda", "get", "/x"}, {"agenda", "HEAD", "/x"},   {"agenda", "TRACE", "/x"},
        {"agenda", "GET", "x"},  {"agenda", "GET", "/a/../b"}, {"agenda", "GET", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code("plugin_api", {{"id", c.id}, {"method", c.method}, {"path", c.path}}), "parametro_invalido")
            << c.id << " " << c.method << " " << c.path;
    EXPECT_TRUE(sent_to("/api/v1/plugins").empty());
    fake->route("POST", "/api/v1/plugins/{id}/call", [](const fake::Request&) { return fake::Reply::json(200, "[200,1]"); });
    EXPECT_EQ(code("plugin_api", {{"id", std::string(60, 'a') + "._-9"}, {"method", "DELETE"}, {"path", "/"}}), "");
}

TEST_F(Plugins, RelayReplyShapes) {
    struct Case {
        int status;
        const char* body;
        const char* answer; // nullptr: the code below
        const char* code;
    };
    const Case cases[] = {
        {200, "[201,{\"a\":1}]", R"({"status":201,"body":{"a":1}})", nullptr},
        {200, R"({"status":204})", R"({"status":204,"body":null})", nullptr},
        {200, R"({"status":0,"body":"t"})", R"({"status":0,"body":"t"})", nullptr},
        {200, R"({"status":65535,"body":[]})", R"({"status":65535,"body":[]})", nullptr},
        // the plug-in API's body as it came, whatever its shape
        {200, R"({"status":200,"body":{"ok":true,"id":"b1","x":{"y":[1]}},"extra":1})",
         R"({"status":200,"body":{"ok":true,"id":"b1","x":{"y":[1]}}})", nullptr},
        {200, R"({"status":200,"body":"<html></html>"})", R"({"status":200,"body":"<html></html>"})", nullptr},
        {200, R"({"status":200,"body":null})", R"({"status":200,"body":null})", nullptr},
        {200, R"({"status":200,"body":[1,2]})", R"({"status":200,"body":[1,2]})", nullptr},
        {200, "<html></html>", nullptr, "resposta_invalida"},
        {200, R"({"status":70000})", nullptr, "resposta_invalida"},
        {200, R"({"status":200.5})", nullptr, "resposta_invalida"},
        {200, R"({"status":-1})", nullptr, "resposta_invalida"},
        {200, R"({"body":1})", nullptr, "resposta_invalida"},
        {200, R"({"status":200,"status":201})", nullptr, "resposta_invalida"},
        {200, R"({"status":200,"body":1,"body":2})", nullptr, "resposta_invalida"},
        {200, "", nullptr, "resposta_invalida"},
        {200, "7", nullptr, "resposta_invalida"},
        {502, "{}", nullptr, "http_502"},
    };
    for (const auto& c : cases) {
        fake->route("POST", "/api/v1/plugins/{id}/call",
                    [&c](const fake::Request&) { return fake::Reply::json(c.status, c.body); });
        LogLines lines;
        auto [ok, value] = call_with("plugin_api", {{"id", "agenda"}, {"method", "GET"}, {"path", "/"}});
        if (c.answer) {
            EXPECT_TRUE(ok) << c.body;
            EXPECT_EQ(value, Json::parse(c.answer)) << c.body;
        } else {
            EXPECT_EQ(value, c.code) << c.body;
            if (std::string_view(c.code) == "resposta_invalida")
                EXPECT_TRUE(lines.has({"a resposta do repasse veio num formato inesperado", "agenda"})) << c.body;
        }
    }
}

TEST_F(Plugins, OpenLinkHandsOnlyHttpsAddressesToTheSystem) {
    std::vector<std::string> opened;
    std::error_code failure;
    auth::set_browser_opener(app, [&](const std::string& url) {
        opened.push_back(url);
        return failure;
    });
    EXPECT_EQ(code("plugin_open_link", {{"url", "HTTPS://Site.example/a b"}}), "");
    for (const char* bad : {"http://site.example/", "mailto:a@b.c", "https://", "site.example", "javascript:alert(1)",
                            "https://ana:senha@site.example/", "https://site.example@outro.example/"})
        EXPECT_EQ(code("plugin_open_link", {{"url", bad}}), "parametro_invalido") << bad;
    EXPECT_EQ(opened, std::vector<std::string>{"https://site.example/a%20b"});
    failure = std::make_error_code(std::errc::no_such_file_or_directory);
    LogLines lines;
    EXPECT_EQ(code("plugin_open_link", {{"url", "https://site.example/"}}), "interno");
    EXPECT_TRUE(lines.has({"não deu para abrir o link do plugin"}));
}

// ---- data ----

TEST_F(Plugins, DataRoundTripsValuesPerPlugin) {
    auto write = [&](const char* id, const char* key, const Json& value) {
        return code("plugin_dados_gravar", {{"id", id}, {"chave", key}, {"valor", value}});
    };
    auto read = [&](const char* id, const char* key) {
        return call_with("plugin_dados_ler", {{"id", id}, {"chave", key}}).second;
    };
    for (const Json& v : {Json(false), Json(0), Json(""), Json::array(), Json::object(), Json::parse(R"({"b":1,"a":2})")}) {
        ASSERT_EQ(write("agenda", "perfil/v", v), "") << v;
        EXPECT_EQ(read("agenda", "perfil/v").dump(), v.is_object() && !v.empty() ? R"({"a":2,"b":1})" : v.dump());
    }
    EXPECT_EQ(write("agenda", "perfil/v", nullptr), "parametro_invalido");
    EXPECT_EQ(read("agenda", "perfil/v").dump(), R"({"a":2,"b":1})"); // the old value stays
    EXPECT_EQ(read("outro", "perfil/v"), Json(nullptr));               // another plug-in sees nothing
    EXPECT_EQ(read("agenda", "nunca"), Json(nullptr));
    EXPECT_EQ(code("plugin_dados_apagar", {{"id", "agenda"}, {"chave", "nunca"}}), "");
    EXPECT_EQ(code("plugin_dados_apagar", {{"id", "agenda"}, {"chave", "perfil/v"}}), "");
    EXPECT_EQ(read("agenda", "perfil/v"), Json(nullptr));

    // Refusals: the id first, then the key; nothing is written.
    EXPECT_EQ(code("plugin_dados_gravar", {{"id", ".."}, {"chave", "/bad"}, {"valor", 1}}), "parametro_invalido");
    for (const auto& bad : std::vector<std::string>{"/a", "a/", "a//b", "a b", std::string(201, 'k')})
        EXPECT_EQ(write("agenda", bad.c_str(), 1), "parametro_invalido") << bad;
    EXPECT_EQ(code("plugin_dados_ler", {{"id", "Agenda"}, {"chave", "a"}}), "parametro_invalido");

    // A value of exactly 1 MiB of text; one byte more is refused.
    const std::string exact(1'048'576 - 2, 'x');
    EXPECT_EQ(write("agenda", "grande", exact), "");
    EXPECT_EQ(write("agenda", "grande", exact + "x"), "parametro_invalido");
}

TEST_F(Plugins, DataListsByPlainPrefix) {
    for (const char* key : {"ab", "a/b", "a/c/d", "b"})
        ASSERT_EQ(code("plugin_dados_gravar", {{"id", "p"}, {"chave", key}, {"valor", 1}}), "");
    ASSERT_EQ(code("plugin_dados_gravar", {{"id", "q"}, {"chave", "a/z"}, {"valor", 1}}), "");
    auto list = [&](std::optional<const char*> prefix) {
        Json args = {{"id", "p"}};
        if (prefix) args["prefixo"] = *prefix;
        return call_with("plugin_dados_listar", args).second;
    };
    EXPECT_EQ(list(std::nullopt), Json::parse(R"(["a/b","a/c/d","ab","b"])"));
    EXPECT_EQ(list(""), Json::parse(R"(["a/b","a/c/d","ab","b"])"));
    EXPECT_EQ(list("a/"), Json::parse(R"(["a/b","a/c/d"])"));
    EXPECT_EQ(list("a/c/d/"), Json::array());
    EXPECT_EQ(code("plugin_dados_listar", {{"id", "p"}, {"prefixo", "a%"}}), "parametro_invalido");
    EXPECT_EQ(code("plugin_dados_listar", {{"id", "p"}, {"prefixo", "_%"}}), "parametro_invalido");
}

TEST_F(Plugins, DataQuotaCountsOtherKeysOnly) {
    // 10,000 keys: each can be overwritten, an extra one is refused; another plug-in is free.
    for (int i = 0; i < 10'000; ++i)
        ASSERT_TRUE(store->write_plugin_data("cheio", "k" + std::to_string(i), "1", 52'428'800, 10'000).value());
    EXPECT_EQ(code("plugin_dados_gravar", {{"id", "cheio"}, {"chave", "k7"}, {"valor", "novo"}}), "");
    EXPECT_EQ(code("plugin_dados_gravar", {{"id", "cheio"}, {"chave", "k10000"}, {"valor", 1}}), "sem_espaco");
    EXPECT_EQ(code("plugin_dados_gravar", {{"id", "livre"}, {"chave", "k10000"}, {"valor", 1}}), "");

    // 51,000,000 bytes elsewhere: a 1,000,000-byte value can replace one of that size, not join it.
    const std::string mega(1'000'000 - 2, 'v');
    for (int i = 0; i < 51; ++i)
        ASSERT_EQ(code("plugin_dados_gravar", {{"id", "bytes"}, {"chave", "m" + std::to_string(i)}, {"valor", mega}}), "");
    ASSERT_EQ(code("plugin_dados_gravar", {{"id", "bytes"}, {"chave", "alvo"}, {"valor", mega}}), "");
    EXPECT_EQ(code("plugin_dados_gravar", {{"id", "bytes"}, {"chave", "alvo"}, {"valor", std::string(mega).replace(0, 1, "w")}}), "");
    EXPECT_EQ(code("plugin_dados_gravar", {{"id", "bytes"}, {"chave", "outra"}, {"valor", mega}}), "sem_espaco");
    EXPECT_EQ(call_with("plugin_dados_ler", {{"id", "bytes"}, {"chave", "outra"}}).second, Json(nullptr));
}

TEST_F(Plugins, DataStoredTextThatIsNotJsonIsInternalWithoutALogLine) {
    ASSERT_TRUE(store->write_plugin_data("p", "k", "{não", 52'428'800, 10'000).value());
    LogLines lines;
    EXPECT_EQ(code("plugin_dados_ler", {{"id", "p"}, {"chave", "k"}}), "interno");
    EXPECT_EQ(lines.count("os dados do plugin não responderam"), 0u);
}

// ---- notes ----

class PluginNotes : public Plugins {
protected:
    std::string save(const Json& args) {
        auto [ok, value] = call_with("plugin_anotacao_salvar", args);
        EXPECT_TRUE(ok) << value;
        return ok ? value.get<std::string>() : std::string();
    }
    std::vector<storage::Folder> folders() { return store->notes_tree().value().folders; }
};

TEST_F(PluginNotes, SaveWalksFoldersWithoutCaseOrAccentsAndUpdatesOnlyItsOwnNotes) {
    ASSERT_TRUE(store->note_folder_create("f-proj", std::nullopt, "projetos"));
    const auto before = events->count("notebook:changed");
    auto id = save({{"id", "agenda"}, {"pasta", {" Projetos ", "Relatório"}}, {"titulo", "  Semana  "}, {"texto", "corpo"}});
    EXPECT_EQ(events->count("notebook:changed"), before + 1);
    auto note = store->note_get(id).value();
    EXPECT_EQ(note.title, "Semana");
    EXPECT_EQ(note.body, "corpo");
    auto all = folders();
    ASSERT_EQ(all.size(), 2u);
    const auto& made = all[0].id == "f-proj" ? all[1] : all[0];
    EXPECT_EQ(made.name, "Relatório");
    EXPECT_EQ(made.parent_id, "f-proj");
    EXPECT_EQ(note.folder_id, made.id);
    EXPECT_EQ(id.size(), 36u);

    // Upper case and no accents reuse both folders.
    auto second = save({{"id", "agenda"}, {"pasta", {"PROJETOS", "RELATORIO"}}, {"titulo", "b"}, {"texto", ""}});
    EXPECT_EQ(folders().size(), 2u);
    EXPECT_EQ(store->note_get(second).value().folder_id, made.id);

    // Its own note is updated in place, folders untouched.
    EXPECT_EQ(save({{"id", "agenda"}, {"nota", id}, {"pasta", {"Outra"}}, {"titulo", "Nova"}, {"texto", "t2"}}), id);
    EXPECT_EQ(store->note_get(id).value().title, "Nova");
    EXPECT_EQ(store->note_get(id).value().folder_id, made.id);
    EXPECT_EQ(folders().size(), 2u);

    // Another plug-in, or the person's own note, gets a new note; the old one stays.
    ASSERT_TRUE(store->note_create("da-pessoa", std::nullopt, "Minha"));
    auto fresh = save({{"id", "agenda"}, {"nota", "da-pessoa"}, {"pasta", {"x"}}, {"titulo", "t"}, {"texto", ""}});
    EXPECT_NE(fresh, "da-pessoa");
    EXPECT_EQ(store->note_get("da-pessoa").value().title, "Minha");
    EXPECT_NE(save({{"id", "outro"}, {"nota", id}, {"pasta", {"x"}}, {"titulo", "t"}, {"texto", ""}}), id);

    // A deleted own note is written anew.
    ASSERT_TRUE(store->note_delete(id));
    EXPECT_NE(save({{"id", "agenda"}, {"nota", id}, {"pasta", {"x"}}, {"titulo", "t"}, {"texto", ""}}), id);
}

TEST_F(PluginNotes, SaveLimits) {
    const Json ok = {{"id", "agenda"}, {"pasta", {"a"}}, {"titulo", "t"}, {"texto", ""}};
    auto with = [&](const char* key, Json value) {
        Json args = ok;
        args[key] = std::move(value);
        return args;
    };
    std::string chars300;
    for (int i = 0; i < 300; ++i) chars300 += "é";
    std::string body_exact;
    body_exact.reserve(2'097'152);
    for (int i = 0; i < 1'048'576; ++i) body_exact += "é"; // characters, not bytes
    const std::vector<Json> refused = {
        with("id", ".."),
        with("pasta", Json::array()),
        with("pasta", {"1", "2", "3", "4", "5", "6"}),
        with("pasta", {"   "}),
        with("pasta", {std::string(121, 'p')}),
        with("pasta", {"a/b"}),
        with("titulo", " \t "),
        with("titulo", " " + chars300),
        with("texto", body_exact + "x"),
        with("nota", ""),
        with("nota", std::string(101, 'n')),
    };
    const auto before = events->count("notebook:changed");
    for (const auto& args : refused)
        EXPECT_EQ(code("plugin_anotacao_salvar", args), "parametro_invalido") << args.dump().substr(0, 200);
    EXPECT_EQ(events->count("notebook:changed"), before);
    EXPECT_TRUE(folders().empty());
    for (const auto& args : {with("pasta", {"1", "2", "3", "4", " " + std::string(120, 'p') + " "}),
                             with("titulo", chars300), with("texto", body_exact)})
        EXPECT_EQ(code("plugin_anotacao_salvar", args), "");
}

TEST_F(PluginNotes, ReadsOnlyOwnOrGrantedNotes) {
    ASSERT_TRUE(store->note_create("n1", std::nullopt, "Um"));
    ASSERT_TRUE(store->note_create("n2", std::nullopt, "Dois"));
    auto read = [&](const char* id, const std::string& note) {
        return call_with("plugin_anotacao_ler", {{"id", id}, {"nota", note}}).second;
    };
    EXPECT_EQ(read("agenda", "n1"), Json(nullptr));
    EXPECT_EQ(read("agenda", "nada"), Json(nullptr));

    auto [ok, granted] = call_with("plugin_anotacoes_conceder", {{"id", "agenda"}, {"notas", {"n1", "falta", "n2", "n1"}}});
    ASSERT_TRUE(ok) << granted;
    EXPECT_EQ(granted, Json::parse(R"([{"id":"n1","titulo":"Um"},{"id":"n2","titulo":"Dois"},{"id":"n1","titulo":"Um"}])"));
    auto note = read("agenda", "n1");
    EXPECT_EQ(note["id"], "n1");
    EXPECT_EQ(note["titulo"], "Um");
    EXPECT_EQ(note["texto"], "");
    EXPECT_TRUE(note["atualizadaEm"].is_number_integer());
    EXPECT_EQ(read("outro", "n1"), Json(nullptr)); // a grant is for one plug-in

    auto own = save({{"id", "agenda"}, {"pasta", {"p"}}, {"titulo", "Minha"}, {"texto", "x"}});
    EXPECT_EQ(read("agenda", own)["texto"], "x");
    ASSERT_TRUE(store->note_delete("n1"));
    EXPECT_EQ(read("agenda", "n1"), Json(nullptr));

    Json twenty_one = Json::array();
    for (int i = 0; i < 21; ++i) twenty_one.push_back("n2");
    EXPECT_EQ(code("plugin_anotacoes_conceder", {{"id", "agenda"}, {"notas", twenty_one}}), "parametro_invalido");
    twenty_one.erase(0);
    EXPECT_EQ(code("plugin_anotacoes_conceder", {{"id", "agenda"}, {"notas", twenty_one}}), "");
    EXPECT_EQ(call_with("plugin_anotacoes_conceder", {{"id", "agenda"}, {"notas", Json::array()}}).second, Json::array());
    for (const auto& bad : {std::string(), std::string(101, 'n')}) {
        EXPECT_EQ(code("plugin_anotacoes_conceder", {{"id", "agenda"}, {"notas", {bad}}}), "parametro_invalido");
        EXPECT_EQ(code("plugin_anotacao_ler", {{"id", "agenda"}, {"nota", bad}}), "parametro_invalido");
    }
    EXPECT_EQ(code("plugin_anotacao_ler", {{"id", "A"}, {"nota", "n2"}}), "parametro_invalido");
}

// ---- file saving ----

class PluginFiles : public Plugins {
protected:
    void SetUp() override {
        Plugins::SetUp();
        dir = std::filesystem::temp_directory_path() / ("zel-plugin-files-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        options().save_dialog = [this](shell::SaveDialog d, shell::SaveDone done) {
            shown.push_back(d);
            done(answer);
        };
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        Plugins::TearDown();
    }
    static std::string contents(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path dir;
    std::vector<shell::SaveDialog> shown;
    std::optional<std::filesystem::path> answer;
};

TEST_F(PluginFiles, ProposesTheSafeNameWithOneFilterAndWritesTheChosenFile) {
    answer = dir / "saida.pdf";
    std::ofstream(*answer) << "conteúdo antigo e mais longo";
    auto [ok, value] = call_with("plugin_arquivo_salvar", {{"nome", "relatório final.PDF"}, {"conteudo", "aGk=\n"}, {"base64", true}});
    ASSERT_TRUE(ok) << value;
    EXPECT_EQ(value, true);
    EXPECT_EQ(contents(*answer), "hi"); // truncated, not appended
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].parent_label, "main");
    EXPECT_EQ(shown[0].proposed_name, "relatório final.PDF");
    ASSERT_EQ(shown[0].filters.size(), 1u);
    EXPECT_EQ(shown[0].filters[0].label, "PDF");
    EXPECT_EQ(shown[0].filters[0].extensions, std::vector<std::string>{"PDF"});

    answer = dir / "texto";
    EXPECT_EQ(call_with("plugin_arquivo_salvar", {{"nome", ".env"}, {"conteudo", "olá"}}).second, true);
    EXPECT_EQ(contents(*answer), "olá");
    EXPECT_EQ(shown.back().proposed_name, "env");
    EXPECT_TRUE(shown.back().filters.empty());
}

TEST_F(PluginFiles, CancelRefusalAndWriteFailure) {
    answer = std::nullopt;
    EXPECT_EQ(call_with("plugin_arquivo_salvar", {{"nome", "a.txt"}, {"conteudo", "x"}}).second, false);
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    shown.clear();
    EXPECT_EQ(code("plugin_arquivo_salvar", {{"nome", "a.txt"}, {"conteudo", "aG\nk="}, {"base64", true}}), "parametro_invalido");
    EXPECT_TRUE(shown.empty()); // a refused content never opens a dialog

    answer = std::filesystem::path("relativo.txt");
    EXPECT_EQ(code("plugin_arquivo_salvar", {{"nome", "a.txt"}, {"conteudo", "x"}}), "interno");

    answer = dir; // a directory cannot be written as a file
    LogLines lines;
    EXPECT_EQ(code("plugin_arquivo_salvar", {{"nome", "a.txt"}, {"conteudo", "x"}}), "interno");
    EXPECT_TRUE(lines.has({"não deu para gravar o arquivo do plugin"}));

    // A dialog that goes away without an answer.
    options().save_dialog = [](shell::SaveDialog, shell::SaveDone) {};
    EXPECT_EQ(code("plugin_arquivo_salvar", {{"nome", "a.txt"}, {"conteudo", "x"}}), "interno");
}

// ---- the plug-in site ----

class PluginSite : public Plugins {
protected:
    lib::WebUrl base() { return *lib::parse_web_url(fake->url() + "/site/p/"); }
    lib::Outcome<std::string> download(const std::string& path) {
        return run(plugins::download(*plugins::client(app), *lib::parse_web_url(fake->url() + path), plugins::SITE_LIMIT));
    }
    void serve(const std::string& path, fake::Reply reply) {
        fake->route("GET", path, [reply](const fake::Request&) { return reply; });
    }
};

TEST_F(PluginSite, DownloadLimitsAndFailures) {
    serve("/exato", fake::Reply::text(200, std::string(65'536, 'x')));
    serve("/demais", fake::Reply::text(200, std::string(65'537, 'x')));
    serve("/binario", fake::Reply::text(200, "\xff\xfe"));
    fake::Reply moved = fake::Reply::empty(302);
    moved.headers.push_back({"Location", "/exato"});
    serve("/movido", moved);
    serve("/erro", fake::Reply::text(500, "x"));
    auto exact = download("/exato");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), 65'536u);
    LogLines lines;
    struct Case {
        const char* path;
        const char* code;
    };
    for (const auto& c : {Case{"/demais", "manifesto_invalido"}, Case{"/binario", "manifesto_invalido"},
                          Case{"/movido", "plugin_fora_do_ar"}, Case{"/erro", "plugin_fora_do_ar"}})
        EXPECT_EQ(download(c.path).error().code(), c.code) << c.path;
    EXPECT_EQ(lines.count({"o plugin respondeu com erro", "302"}), 1u);
    EXPECT_EQ(lines.count({"o plugin respondeu com erro", "500"}), 1u);
    EXPECT_EQ(fake->count("GET", "/exato"), 1u) << "the redirect was followed";

    // The total limit covers the body: headers in time, the rest too late.
    options().site_total = 300ms;
    fake::Reply slow = fake::Reply::text(200, "");
    slow.headers.push_back({"Content-Length", "4"});
    slow.chunks = std::vector<fake::Chunk>{{"ab", 0ms}, {"cd", 10s}};
    serve("/lento", slow);
    EXPECT_EQ(download("/lento").error().code(), "plugin_fora_do_ar");
}

TEST_F(PluginSite, ManifestWithItsIcon) {
    const std::string other_port = "http://127.0.0.1:" + std::to_string(fake->port() + 1) + "/i.svg";
    auto manifest = [&](const std::string& icon) {
        serve("/site/p/zel-plugin.json",
              fake::Reply::json(200, Json{{"id", "agenda"}, {"ponte", 1}, {"icone", icon}, {"motor", {{"versao", "1"}}}}.dump()));
    };
    serve("/site/p/icone.svg", fake::Reply::text(200, "<svg/>", "image/svg+xml"));
    serve("/site/png", fake::Reply::text(200, "\x89PNG"));

    manifest("icone.svg");
    auto got = run(plugins::site_manifest(app, "agenda", base()));
    ASSERT_TRUE(got) << got.error().code();
    EXPECT_EQ(json::to_value(*got).dump(),
              R"({"id":"agenda","ponte":1,"icone":"data:image/svg+xml;base64,PHN2Zy8+","motor":{"versao":"1"}})");

    struct Case {
        std::string icon;
        bool logged;
    };
    for (const auto& c : {Case{other_port, false}, Case{"https://127.0.0.1/i.svg", false}, Case{"/site/png", true},
                          Case{"falta.svg", true}}) {
        manifest(c.icon);
        LogLines lines;
        auto read = run(plugins::site_manifest(app, "agenda", base()));
        ASSERT_TRUE(read) << c.icon;
        EXPECT_FALSE(read->icon) << c.icon;
        EXPECT_EQ(lines.count("o ícone do plugin não veio como SVG"), c.logged ? 1u : 0u) << c.icon;
    }
    EXPECT_EQ(run(plugins::site_manifest(app, "outro", base())).error().code(), "manifesto_de_outro");
}

// The plug-in's site over https, trusted through the development setting.
class PluginHttpsSite : public PluginSite {
protected:
    void SetUp() override {
        PluginSite::SetUp();
        cert = std::filesystem::temp_directory_path() / ("zel-plugin-cert-" + std::to_string(::getpid()) + ".pem");
        std::ofstream(cert) << fake->https_certificate_pem();
        ::setenv("ZEL_PLUGIN_CERT", cert.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("ZEL_PLUGIN_CERT");
        std::filesystem::remove(cert);
        PluginSite::TearDown();
    }
    std::filesystem::path cert;
};

TEST_F(PluginHttpsSite, ManifestCommandFetchesFromThePagesDirectory) {
    serve("/site/p/index.html/zel-plugin.json",
          fake::Reply::json(200, R"({"id":"agenda","ponte":2,"icone":"/site/icone.svg","motor":"texto"})"));
    serve("/site/icone.svg", fake::Reply::text(200, "<svg/>", "image/svg+xml"));
    const std::string page = fake->https_url() + "/site/p/index.html?q=1#f";
    auto [ok, value] = call_with("plugin_manifest", {{"id", "agenda"}, {"url", page}});
    ASSERT_TRUE(ok) << value;
    EXPECT_EQ(value.dump(), R"({"id":"agenda","ponte":2,"icone":"data:image/svg+xml;base64,PHN2Zy8+","motor":null})");

    // The same files over plain http are another origin: no icon, no log line.
    serve("/site/p/index.html/zel-plugin.json",
          fake::Reply::json(200, Json{{"id", "agenda"}, {"ponte", 1}, {"icone", fake->url() + "/site/icone.svg"}}.dump()));
    LogLines lines;
    auto [plain_ok, plain] = call_with("plugin_manifest", {{"id", "agenda"}, {"url", page}});
    ASSERT_TRUE(plain_ok) << plain;
    EXPECT_EQ(plain["icone"], Json(nullptr));
    EXPECT_EQ(lines.count("o ícone do plugin não veio como SVG"), 0u);
    EXPECT_EQ(fake->count("GET", "/site/icone.svg"), 1u);

    // A certificate setting that cannot be read is no client at all.
    ::setenv("ZEL_PLUGIN_CERT", (cert.string() + ".nada").c_str(), 1);
    EXPECT_EQ(code("plugin_manifest", {{"id", "agenda"}, {"url", page}}), "interno");
    EXPECT_TRUE(lines.has({"não deu para montar o cliente HTTP dos plugins"}));
    ::unsetenv("ZEL_PLUGIN_CERT");
    // Without it the site's certificate is not trusted: the site did not answer, and the log
    // line says why.
    EXPECT_EQ(code("plugin_manifest", {{"id", "agenda"}, {"url", page}}), "plugin_fora_do_ar");
    EXPECT_TRUE(lines.has({"o plugin não respondeu", "certificado recusado"}));
}

TEST_F(Plugins, ManifestCommandRefusesBeforeAnyRequest) {
    EXPECT_EQ(code("plugin_manifest", {{"id", ".."}, {"url", "https://h/"}}), "parametro_invalido");
    for (const char* url : {"http://h/", "https://u@h/", "nada", "https://"})
        EXPECT_EQ(code("plugin_manifest", {{"id", "agenda"}, {"url", url}}), "plugin_url_invalida") << url;
}

} // namespace
} // namespace zel::test
