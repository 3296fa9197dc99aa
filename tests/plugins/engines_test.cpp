// Plug-in engines at run time, with the small test engine: the environment and folder it gets,
// its lines both ways, its end however it comes, the per-owner limits, closing, the page's
// reload, the standard-error log cap and the download progress throttle; and the four
// commands end to end against the fake's engine server.
#include "fake_backend/engine_routes.hpp"
#include "plugins/engine_processes.hpp"
#include "plugins/engine.hpp"
#include "plugins/options.hpp"
#include "shell/window_events.hpp"
#include "signature/sign.hpp"
#include "support/run.hpp"
#include "support/tar_writer.hpp"
#include "workspace/support.hpp"
#include "support/build_paths.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace ex = plugins::engine_processes;

class Engines : public WorkspaceFixture {
protected:
    Engines() : WorkspaceFixture(TestAppOptions{.features = {lib::feature_options(plugins::Options{})}}) {}
    void SetUp() override {
        WorkspaceFixture::SetUp();
        scratch = fs::temp_directory_path() / ("zel-motores-" + std::to_string(::getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        ::setenv("APPDATA", (scratch / "appdata").c_str(), 1);
        ex::register_state(app);
        ex::set_supervisor(app, test::build_path("zel-supervisor"));
    }
    void TearDown() override {
        ex::close_all(app);
        EXPECT_TRUE(eventually([&] { return ex::registered(app) == 0; })) << "an engine outlived its test";
        ::unsetenv("APPDATA");
        WorkspaceFixture::TearDown();
        fs::remove_all(scratch);
    }

    // Starts the test engine with these steps for `dono`.
    lib::Outcome<std::string> start(std::vector<std::string> steps, const std::string& owner = "frame-1",
                                    const std::string& session = "padrao", std::map<std::string, std::string> env = {}) {
        ex::EngineRequest request;
        request.session = session;
        request.args = std::move(steps);
        request.env = std::move(env);
        ZEL_TRY(auto found, ex::start(app, owner, session));
        if (found) return *found;
        auto data = ex::data_folder(app, "agenda");
        EXPECT_TRUE(data);
        return ex::spawn(app, "agenda", owner, request, test::build_path("tests/zel-test-engine").string(), *data, ex::notices_to_screen(app, owner));
    }

    // The "plugin-motor" events so far: (evento, dados) of that channel (or every one).
    std::vector<std::pair<std::string, Json>> heard(const std::string& channel = {}) const {
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& e : events->sent()) {
            if (e.event != "plugin-motor") continue;
            auto payload = Json::parse(e.payload);
            const auto& data = payload["dados"];
            if (!channel.empty() && (!data.contains("canal") || data["canal"] != channel)) continue;
            out.emplace_back(payload["evento"].get<std::string>(), data);
        }
        return out;
    }
    std::vector<std::string> lines_of(const std::string& channel) const {
        std::vector<std::string> out;
        for (auto& [event, data] : heard(channel))
            if (event == "motor.linha") out.push_back(data["linha"].get<std::string>());
        return out;
    }
    std::optional<Json> closed(const std::string& channel) const {
        for (auto& [event, data] : heard(channel))
            if (event == "motor.fechou") return data;
        return std::nullopt;
    }
    Json wait_closed(const std::string& channel) {
        EXPECT_TRUE(eventually([&] { return closed(channel).has_value(); }, 20s)) << channel;
        settle();
        return closed(channel).value_or(Json());
    }
    std::size_t closings(const std::string& channel) const {
        std::size_t n = 0;
        for (auto& [event, data] : heard(channel)) n += event == "motor.fechou";
        return n;
    }

    fs::path scratch;
};

TEST_F(Engines, TheEngineGetsTheAllowListTheThreeNamesAndItsDataFolder) {
    ::setenv("ZEL_TOKEN_SECRETO", "nunca", 1);
    ::setenv("LD_PRELOAD", "", 1);
    auto channel = start({"env", "cwd"}, "frame-1", "padrao", {{"MEU", "valor"}, {"PATH", "/so/o/meu"}});
    ASSERT_TRUE(channel) << channel.error().code();
    EXPECT_TRUE(channel->starts_with("padrao-"));
    EXPECT_EQ(channel->size(), std::string("padrao-").size() + 8);
    EXPECT_EQ(wait_closed(*channel)["codigo"], 0);
    ::unsetenv("ZEL_TOKEN_SECRETO");
    ::unsetenv("LD_PRELOAD");

    const auto data = *ex::data_folder(app, "agenda");
    std::vector<std::string> expected;
    for (const char* name :
         {"SystemRoot", "SystemDrive", "windir", "ComSpec", "PATHEXT", "USERPROFILE", "APPDATA", "LOCALAPPDATA",
          "ProgramData", "ProgramFiles", "ProgramFiles(x86)", "NUMBER_OF_PROCESSORS", "PROCESSOR_ARCHITECTURE", "TEMP",
          "TMP", "TMPDIR", "HOME", "USER", "LANG", "LC_ALL", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "http_proxy",
          "https_proxy", "no_proxy"})
        if (const char* v = std::getenv(name)) expected.push_back(std::string("env:") + name + "=" + v);
    expected.push_back("env:PATH=/so/o/meu");
    expected.push_back("env:MEU=valor");
    expected.push_back("env:ZEL_PLUGIN_ID=agenda");
    expected.push_back("env:ZEL_PLUGIN_DADOS=" + data.string());
    expected.push_back("env:ZEL_PONTE=1");
    auto got = lines_of(*channel);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "cwd:" + fs::canonical(data).string());
    got.pop_back();
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    struct stat st {};
    ::stat(data.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(data.filename().string().size(), 16u);
}

TEST_F(Engines, LinesInOrderThenExactlyOneEnd) {
    auto channel = start({"lines"});
    ASSERT_TRUE(channel);
    const auto end = wait_closed(*channel);
    EXPECT_EQ(end, Json::parse(R"({"canal":")" + *channel + R"(","codigo":0})"));
    auto all = heard(*channel);
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(lines_of(*channel), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(all.back().first, "motor.fechou");
    for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i].first, "motor.linha");
    // A line ending in "\r\n", one ending in "\n" and a last one without an end, written at
    // once: three "motor.linha" with the bare texts, then "motor.fechou".
    auto burst = start({"bytes=610d0a620a63", "exit=0"});
    wait_closed(*burst);
    auto events = heard(*burst);
    ASSERT_EQ(events.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[static_cast<std::size_t>(i)].first, "motor.linha");
        EXPECT_EQ(events[static_cast<std::size_t>(i)].second,
                  (Json{{"canal", *burst}, {"linha", std::string(1, static_cast<char>('a' + i))}}));
    }
    EXPECT_EQ(events[3].first, "motor.fechou");

    auto coded = start({"exit=7"});
    EXPECT_EQ(wait_closed(*coded)["codigo"], 7);
    // Invalid UTF-8 arrives with replacement characters.
    auto bytes = start({"bytes=61ff62", "exit=0"});
    wait_closed(*bytes);
    EXPECT_EQ(lines_of(*bytes), std::vector<std::string>{"a\xef\xbf\xbd" "b"});
    EXPECT_EQ(ex::registered(app), 0u);
}

TEST_F(Engines, ALineOverTheCeilingIsDroppedAndTheNextArrives) {
    LogLines log;
    auto channel = start({"long=16777217", "long=3"});
    ASSERT_TRUE(channel);
    wait_closed(*channel);
    EXPECT_EQ(lines_of(*channel), (std::vector<std::string>{"depois", "xxx", "depois"}));
    EXPECT_TRUE(log.has({"uma linha do motor passou do teto e foi descartada", "16777216"}));
}

TEST_F(Engines, SendingEchoesAndClosingEndsItCleanly) {
    auto channel = start({"echo"});
    ASSERT_TRUE(channel);
    EXPECT_TRUE(run(ex::send(app, "frame-1", *channel, "olá")));
    EXPECT_TRUE(run(ex::send(app, "frame-1", *channel, "")));
    EXPECT_EQ(run(ex::send(app, "frame-2", *channel, "x")).error().code(), "canal_fechado");
    EXPECT_EQ(ex::close(app, "frame-2", *channel).error().code(), "canal_fechado");
    EXPECT_TRUE(eventually([&] { return lines_of(*channel).size() == 2; }));
    EXPECT_EQ(lines_of(*channel), (std::vector<std::string>{"olá", ""}));

    // Closed: the input ends at once and the engine exits by itself, before any kill.
    ASSERT_TRUE(ex::close(app, "frame-1", *channel));
    EXPECT_EQ(wait_closed(*channel)["codigo"], 0);
    EXPECT_EQ(run(ex::send(app, "frame-1", *channel, "x")).error().code(), "canal_fechado");
    advance(2s);
    EXPECT_EQ(closings(*channel), 1u);
}

TEST_F(Engines, AnEngineThatIgnoresItsInputIsKilledAfterTheGrace) {
    auto channel = start({"ignore"});
    ASSERT_TRUE(channel);
    ASSERT_TRUE(ex::close(app, "frame-1", *channel));
    settle();
    // Until the grace has passed it is closing, not gone: no second engine is handed this one.
    EXPECT_FALSE(closed(*channel));
    EXPECT_EQ(*ex::start(app, "frame-1", "padrao"), std::nullopt);
    EXPECT_EQ(run(ex::send(app, "frame-1", *channel, "x")).error().code(), "canal_fechado");
    advance(2s);
    EXPECT_EQ(wait_closed(*channel)["codigo"], Json(nullptr));
}

TEST_F(Engines, SessionsAndTheEightEnginesOfAnOwner) {
    auto first = start({"ignore"}, "frame-1", "s0");
    ASSERT_TRUE(first);
    EXPECT_EQ(*start({"ignore"}, "frame-1", "s0"), *first); // the same session: the same engine
    EXPECT_EQ(*ex::start(app, "frame-1", "s0"), std::optional<std::string>(*first));
    for (int i = 1; i < 8; ++i) ASSERT_TRUE(start({"ignore"}, "frame-1", "s" + std::to_string(i)));
    EXPECT_EQ(ex::registered(app), 8u);
    LogLines log;
    EXPECT_EQ(start({"ignore"}, "frame-1", "s8").error().code(), "motor_indisponivel");
    EXPECT_TRUE(log.has({"o plugin pediu motores demais de uma vez", "agenda"}));
    ASSERT_TRUE(start({"ignore"}, "frame-2", "s8"));

    // Closing the owner: for good, every engine closed; the other owner runs on.
    ex::close_of_owner(app, "frame-1");
    EXPECT_EQ(ex::start(app, "frame-1", "novo").error().code(), "canal_fechado");
    EXPECT_EQ(start({"ignore"}, "frame-1", "novo").error().code(), "canal_fechado");
    advance(2s);
    EXPECT_TRUE(eventually([&] { return ex::registered(app) == 1; }, 20s));
    EXPECT_TRUE(ex::start(app, "frame-2", "outra"));
}

TEST_F(Engines, TheMainPageLoadingKillsEveryEngineAtOnce) {
    std::vector<std::string> channels;
    for (const char* owner : {"frame-1", "frame-2"}) channels.push_back(*start({"ignore"}, owner));
    shell::on_page_load("main", shell::PageLoadStage::Started);
    for (const auto& channel : channels) EXPECT_EQ(wait_closed(channel)["codigo"], Json(nullptr)) << channel;
    EXPECT_EQ(ex::start(app, "frame-1", "padrao").error().code(), "canal_fechado");
    for (const auto& channel : channels) EXPECT_EQ(closings(channel), 1u);
}

TEST_F(Engines, StandardErrorFloodsAreLoggedCapped) {
    LogLines log;
    auto channel = start({"errors=500"});
    ASSERT_TRUE(channel);
    wait_closed(*channel);
    // The clock stands still: one second's worth, then how many were left out.
    EXPECT_EQ(log.count({"motor: erro ", "agenda"}), ex::ERRORS_PER_SECOND);
    EXPECT_TRUE(log.has({"motor: linhas de erro omitidas", "480"}));
}

// What an engine starts ends with it: closed, or at the program's end, even a process that
// left its session, and even when the engine killed the process that started it.
TEST_F(Engines, WhatAnEngineStartedEndsWithItEvenInASessionOfItsOwn) {
    // The process the engine left, once it has also tried to kill its parent.
    auto detached_of = [&](const std::string& channel) -> pid_t {
        pid_t pid = 0;
        bool tried = false;
        EXPECT_TRUE(eventually([&] {
            for (const auto& line : lines_of(channel)) {
                if (line.starts_with("detached:")) pid = std::stoi(line.substr(9));
                tried = tried || line.starts_with("parent-killed:");
            }
            return pid > 0 && tried;
        }));
        return pid;
    };
    auto running = [](pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
    };

    auto closed_one = start({"detach", "kill-parent", "echo"});
    ASSERT_TRUE(closed_one);
    const pid_t first = detached_of(*closed_one);
    ASSERT_GT(first, 0);
    EXPECT_TRUE(running(first));
    ASSERT_TRUE(ex::close(app, "frame-1", *closed_one));
    EXPECT_EQ(wait_closed(*closed_one)["codigo"], 0);
    EXPECT_FALSE(running(first));

    auto at_the_end = start({"detach", "kill-parent", "ignore"}, "frame-2");
    ASSERT_TRUE(at_the_end);
    const pid_t second = detached_of(*at_the_end);
    ASSERT_GT(second, 0);
    ex::close_all(app);
    wait_closed(*at_the_end);
    EXPECT_FALSE(running(second));
}

// A page that takes an engine's lines only when the test lets it: what the pages have not
// taken never passes the bound, however fast the engine writes.
class SlowPage final : public lib::EventSink {
public:
    void emit(std::string_view event, const lib::Json& payload) override { sent(event, payload, {}); }
    void emit_to(std::string_view, std::string_view, const lib::Json&) override {}
    void emit_then(std::string_view event, const lib::Json& payload, std::function<void()> taken) override {
        sent(event, payload, std::move(taken));
    }
    // Lets the page take everything sent so far; false once the engine is gone and all is taken.
    bool take_all() {
        std::vector<std::function<void()>> now;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::seconds(30), [&] { return !waiting_.empty() || closed_; });
            for (auto& [weight, taken] : waiting_) {
                in_flight_ -= weight;
                now.push_back(std::move(taken));
            }
            waiting_.clear();
            if (now.empty() && closed_) return false;
        }
        for (auto& taken : now) taken();
        return true;
    }
    std::size_t lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::size_t most_in_flight() const {
        std::lock_guard lock(mutex_);
        return most_;
    }

private:
    void sent(std::string_view event, const lib::Json& payload, std::function<void()> taken) {
        std::lock_guard lock(mutex_);
        if (event != "plugin-motor") return;
        const auto& kind = payload["evento"].get_ref<const std::string&>();
        if (kind == "motor.fechou") closed_ = true;
        if (kind == "motor.linha") {
            const auto& line = payload["dados"]["linha"].get_ref<const std::string&>();
            ++lines_;
            in_flight_ += line.size() + ex::LINE_WEIGHT;
            batch_ += line.size() + ex::LINE_WEIGHT;
            most_ = std::max(most_, in_flight_);
        }
        if (taken) {
            waiting_.emplace_back(batch_, std::move(taken));
            batch_ = 0;
        }
        changed_.notify_all();
    }
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::size_t, std::function<void()>>> waiting_;
    std::size_t in_flight_ = 0, batch_ = 0, most_ = 0, lines_ = 0;
    bool closed_ = false;
};

TEST_F(Engines, AFloodingEngineWaitsForThePagesToTakeItsLines) {
    auto page = std::make_shared<SlowPage>();
    app.set_event_sink(page);
    // 200,000 lines of 16 bytes: 28 MiB of events, 25 times what may be in flight.
    auto channel = start({"stamped=200000:16"});
    ASSERT_TRUE(channel);
    while (page->take_all()) {
    }
    // Every line but what its pipe still held when it ended (the engine cannot end before the
    // rest was read) and the last two seconds give up on.
    EXPECT_GE(page->lines(), 200'000u - 65'536 / 17);
    // At most the bound, and the lines of one piece read (8 KiB) over it.
    EXPECT_LE(page->most_in_flight(), ex::IN_FLIGHT + 8'192 / 17 * (16 + ex::LINE_WEIGHT));
    EXPECT_GT(page->most_in_flight(), 0u);
}

TEST_F(Engines, AnEngineFloodingStandardErrorIsReadOnlyAsFastAsItIsLogged) {
    LogLines log;
    auto channel = start({"flood-errors"});
    ASSERT_TRUE(channel);
    ASSERT_TRUE(eventually([&] { return log.count({"motor: y", "agenda"}) == ex::ERRORS_PER_SECOND; }));
    // While the clock stands still the rest of the flood waits in the pipe (the engine in its
    // writes) instead of being read and dropped. Closed, it is killed after the grace: the two
    // seconds let at most two more seconds' lines through.
    ASSERT_TRUE(ex::close(app, "frame-1", *channel));
    advance(2s);
    wait_closed(*channel);
    EXPECT_LE(log.count({"motor: y", "agenda"}), 3 * ex::ERRORS_PER_SECOND);
    // Left out: what a few pieces read and the pipe held when it was killed, not the whole flood.
    std::size_t omitted = 0;
    std::istringstream lines(log.text());
    for (std::string line; std::getline(lines, line);)
        if (auto at = line.find("omitidas="); at != std::string::npos) omitted += std::stoul(line.substr(at + 9));
    EXPECT_GT(omitted, 0u);
    EXPECT_LT(omitted, 100'000u);
}

TEST_F(Engines, TwoUsersGetTwoDataFoldersAndOneUserAlwaysTheSame) {
    auto ana = ex::data_folder(app, "agenda");
    ASSERT_TRUE(ana);
    EXPECT_EQ(*ex::data_folder(app, "agenda"), *ana);
    sign_out();
    EXPECT_EQ(ex::data_folder(app, "agenda").error().code(), "sem_permissao");
    auto bruno = store_session(3600);
    bruno.email = "Bruno.Lima@zel.app";
    keys->put(service, "entra-session.0", auth::stored_text(bruno));
    auth::forget_cached_session(app);
    auto other = ex::data_folder(app, "agenda");
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *ana);
    EXPECT_EQ(other->parent_path(), ana->parent_path());
}

TEST_F(Engines, ProgressIsThrottledAndTheCompletingNoticeAlwaysGoes) {
    auto notify = ex::notices_to_screen(app, "frame-1");
    ex::Progress progress(notify, clock);
    const std::uint64_t total = 1'000;
    for (std::uint64_t i = 1; i <= 100; ++i) {
        progress.notify(i * 10, total);
        clock->advance(10ms);
    }
    auto all = heard();
    ASSERT_EQ(all.size(), 5u); // at 0, 250, 500 and 750 ms, and the completing one
    EXPECT_EQ(all.back().second, Json::parse(R"({"recebido":1000,"total":1000})"));
    clock->advance(250ms);
    progress.notify(5, std::nullopt);
    EXPECT_EQ(heard().back().second, Json::parse(R"({"recebido":5,"total":null})"));
}

// ---- the commands, end to end against the engine server ----

class EngineCommands : public Engines {
protected:
    void SetUp() override {
        Engines::SetUp();
        cert = scratch / "cert.pem";
        std::ofstream(cert) << fake->https_certificate_pem();
        ::setenv("ZEL_PLUGIN_CERT", cert.c_str(), 1);
        app.state<plugins::Options>().engine_key = signature::public_key_base64(key.public_key);
        server = std::make_unique<fake::EngineServer>(*fake);
        server->site("agenda", "1.0.0", "motor");
        std::ifstream engine(test::build_path("tests/zel-test-engine"), std::ios::binary);
        write_tar(scratch / "p.tar.gz", {TarEntry::file("motor", std::string(std::istreambuf_iterator<char>(engine), {}), 0700)});
        std::ifstream packed(scratch / "p.tar.gz", std::ios::binary);
        const std::string package(std::istreambuf_iterator<char>(packed), {});
        server->publish("agenda", "1.0.0", package,
                        signature::sign(key.secret_key, package, "zel-plugin=agenda versao=1.0.0 plataforma=linux-x86_64"));
    }
    void TearDown() override {
        ::unsetenv("ZEL_PLUGIN_CERT");
        server.reset();
        Engines::TearDown();
    }
    Json opening(const std::string& owner, Json extra = Json::object()) {
        Json args = {{"id", "agenda"}, {"url", server->page("agenda")}, {"dono", owner}};
        for (auto& [k, v] : extra.items()) args[k] = v;
        return args;
    }

    fs::path cert;
    signature::KeyPair key = signature::generate_key_pair();
    std::unique_ptr<fake::EngineServer> server;
};

TEST_F(EngineCommands, OpenSendCloseThroughTheCommands) {
    auto [ok, channel] = invoke("plugin_motor_abrir", opening("frame-1", {{"args", {"echo"}}}).dump());
    ASSERT_TRUE(ok) << channel;
    auto all = heard();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().first, "motor.baixando");
    const std::string c = channel.get<std::string>();

    // The same owner and session: the same engine, without reading the manifest again.
    const auto manifests = fake->count("GET", "/plugin-sites/agenda/zel-plugin.json");
    auto [again_ok, again] = invoke("plugin_motor_abrir", opening("frame-1", {{"sessao", ""}}).dump());
    ASSERT_TRUE(again_ok);
    EXPECT_EQ(again, channel);
    EXPECT_EQ(fake->count("GET", "/plugin-sites/agenda/zel-plugin.json"), manifests);

    EXPECT_EQ(code_of("plugin_motor_enviar", Json{{"dono", "frame-1"}, {"canal", c}, {"linha", "oi"}}.dump()), "");
    EXPECT_EQ(code_of("plugin_motor_enviar", Json{{"dono", "frame-1"}, {"canal", c}, {"linha", "a\nb"}}.dump()),
              "parametro_invalido");
    EXPECT_TRUE(eventually([&] { return lines_of(c) == std::vector<std::string>{"oi"}; }));
    EXPECT_EQ(code_of("plugin_motor_fechar", Json{{"dono", "frame-2"}, {"canal", c}}.dump()), "canal_fechado");
    EXPECT_EQ(code_of("plugin_motor_fechar", Json{{"dono", "frame-1"}, {"canal", c}}.dump()), "");
    EXPECT_EQ(wait_closed(c)["codigo"], 0);

    // Closed for good by the page: a new open of that owner is refused.
    EXPECT_EQ(code_of("plugin_motor_fechar_todos", Json{{"dono", "frame-1"}}.dump()), "");
    EXPECT_EQ(code_of("plugin_motor_abrir", opening("frame-1").dump()), "canal_fechado");
    for (const char* bad : {"", "a b", "x/y"})
        EXPECT_EQ(code_of("plugin_motor_abrir", opening(bad).dump()), "parametro_invalido") << bad;
    EXPECT_EQ(code_of("plugin_motor_abrir", opening("frame-3", {{"env", {{"LD_PRELOAD", "/x.so"}}}}).dump()),
              "parametro_invalido");

    // Installed: the server may be down.
    fake->route("GET", "/motores/{id}/{versao}/{arquivo}", [](const fake::Request&) { return fake::Reply::dropped(); });
    auto [offline_ok, offline] = invoke("plugin_motor_abrir", opening("frame-4", {{"args", {"exit=3"}}}).dump());
    ASSERT_TRUE(offline_ok) << offline;
    EXPECT_EQ(wait_closed(offline.get<std::string>())["codigo"], 3);
}

TEST_F(EngineCommands, AnOwnerClosedWhileItsEngineDownloadsGetsNoEngine) {
    auto body = std::make_shared<fake::LiveBody>();
    fake->once("GET", fake::EngineServer::package_path("agenda", "1.0.0"),
               fake::Reply::live_body(body, "application/octet-stream"));
    auto pending = std::async(std::launch::async, [&] { return code_of("plugin_motor_abrir", opening("frame-1").dump()); });
    ASSERT_TRUE(eventually([&] { return body->started(); }));
    ASSERT_EQ(code_of("plugin_motor_fechar_todos", Json{{"dono", "frame-1"}}.dump()), "");
    std::ifstream packed(scratch / "p.tar.gz", std::ios::binary);
    body->send(std::string(std::istreambuf_iterator<char>(packed), {}));
    body->end();
    EXPECT_EQ(pending.get(), "canal_fechado");
    EXPECT_EQ(ex::registered(app), 0u);
}

TEST_F(EngineCommands, NoEngineInTheManifest) {
    fake->route("GET", "/plugin-sites/agenda/zel-plugin.json",
                [](const fake::Request&) { return fake::Reply::json(200, R"({"id":"agenda","ponte":1})"); });
    EXPECT_EQ(code_of("plugin_motor_abrir", opening("frame-1").dump()), "motor_indisponivel");
    fake->route("GET", "/plugin-sites/agenda/zel-plugin.json", [](const fake::Request&) {
        return fake::Reply::json(200, R"({"id":"agenda","ponte":1,"motor":{"versao":"1","executavel":"m","base":"http://h"}})");
    });
    EXPECT_EQ(code_of("plugin_motor_abrir", opening("frame-1").dump()), "motor_indisponivel");
}

} // namespace
} // namespace zel::test
