#include "support.hpp"

#include "sessions/sessions.hpp"

#include <cstdlib>

namespace zel::test {
namespace {

using fake::Reply;

class Sessions : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        save("COMPUTERNAME", computer_);
        save("HOSTNAME", host_);
    }
    void TearDown() override {
        restore("COMPUTERNAME", computer_);
        restore("HOSTNAME", host_);
        WorkspaceFixture::TearDown();
    }
    static void save(const char* name, std::optional<std::string>& out) {
        if (const char* v = std::getenv(name)) out = v;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    static void set(const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    std::vector<json::Value> points() {
        std::vector<json::Value> out;
        for (const auto& r : fake->requests())
            if (r.method == "POST" && r.path == "/api/v1/sessions") out.push_back(json::parse(r.body).value());
        return out;
    }

    std::optional<std::string> computer_, host_;
};

TEST_F(Sessions, MachineName) {
    struct Case {
        const char* computer;
        const char* host;
        std::optional<std::string> machine;
    };
    std::vector<Case> cases = {
        {"PC-01", "outro", "PC-01"},
        {" ", "host-a", std::nullopt},
        {nullptr, "host-a ", "host-a "},
        {nullptr, "   ", std::nullopt},
    };
    for (const auto& c : cases) {
        set("COMPUTERNAME", c.computer);
        set("HOSTNAME", c.host);
        EXPECT_EQ(sessions::machine_name(), c.machine) << (c.computer ? c.computer : "-") << "/" << (c.host ? c.host : "-");
    }
    // Neither set (HOSTNAME is rarely exported): the host's own name.
    set("COMPUTERNAME", nullptr);
    set("HOSTNAME", nullptr);
    char own[256] = {};
    ASSERT_EQ(::gethostname(own, sizeof(own) - 1), 0);
    EXPECT_EQ(sessions::machine_name(), std::optional<std::string>(own));
}

TEST_F(Sessions, PointCarriesTheTitleUnlessBlank) {
    set("COMPUTERNAME", "PC-01");
    ASSERT_TRUE(store->insert_meeting(meeting("m1", "  Diária  ")));
    ASSERT_TRUE(store->insert_meeting(meeting("m2", "   ")));
    EXPECT_EQ(json::to_text(sessions::montar(app, "s1", "m1", false)),
              R"({"id":"s1","meetingId":"m1","meetingTitle":"  Diária  ","machine":"PC-01","ended":false})");
    EXPECT_EQ(sessions::montar(app, "s2", "m2", false).meeting_title, std::nullopt);
    EXPECT_EQ(sessions::montar(app, "s3", "apagada", true).meeting_title, std::nullopt);
}

TEST_F(Sessions, SweepClosesOpenRowsAndReportsThemEnded) {
    set("COMPUTERNAME", "PC-01");
    sessions::fechar_orfas(app);
    ASSERT_TRUE(store->open_stt_session("s1", "m1", "sala", clock->now_ms() - 7'200'000));
    ASSERT_TRUE(store->open_stt_session("s2", "m2", "sala", clock->now_ms() + 60'000));
    sessions::fechar_orfas(app);
    EXPECT_TRUE(store->orphan_stt_sessions().value().empty());
    ASSERT_TRUE(eventually([&] { return points().size() == 2; }));
    for (const auto& p : points()) EXPECT_EQ(p["ended"], true);
}

TEST_F(Sessions, LostFinalPointIsSentAgainAtTheNextSweep) {
    set("COMPUTERNAME", "PC-01");
    fake->script("POST", "/api/v1/sessions", {Reply::json(500, "{}"), Reply::json(503, "{}")});
    sessions::registrar(app, "s-corre", "m1", false); // a running session's point is not kept
    sessions::registrar(app, "s-fim", "m1", true);
    ASSERT_TRUE(eventually([&] { return store->get_setting(sessions::pending_key).value().has_value(); }));
    ASSERT_TRUE(eventually([&] { return points().size() == 2; }));

    fake->route("POST", "/api/v1/sessions", [](const fake::Request&) { return Reply::json(200, "{}"); });
    sessions::fechar_orfas(app);
    ASSERT_TRUE(eventually([&] { return points().size() == 3; }));
    EXPECT_EQ(points().back()["id"], "s-fim");
    EXPECT_EQ(points().back()["ended"], true);
    EXPECT_EQ(store->get_setting(sessions::pending_key).value(), std::optional<std::string>("[]"));
    sessions::fechar_orfas(app);
    settle();
    EXPECT_EQ(points().size(), 3u);
}

} // namespace
} // namespace zel::test
