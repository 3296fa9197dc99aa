/*
 * Tests how transcription sessions are reported to the backend: the machine name, the point built
 * for a session, and the sweep that closes sessions left open. Points travel in the background, so
 * the tests wait for the request log or the store to reach a state before checking it. Final
 * points are kept in a setting until the server has answered for them, and a later sweep or a
 * sign-in sends them again. Tests that compare or send points first fix COMPUTERNAME, so the
 * machine name does not depend on the host.
 */
#include "support.hpp"
#include "support/hang_limit.hpp"

#include "auth/browser.hpp"
#include "auth/login.hpp"
#include "sessions/sessions.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <cstdlib>
#include <future>

namespace zel::test {
namespace {

using fake::Reply;

// The environment belongs to the whole process, so both name variables are saved before each test
// and put back after it; otherwise one test's values would reach the next.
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
        // Copies the text, because a later setenv may invalidate the pointer getenv returned. An
        // unset variable leaves the optional empty, and restore then unsets it again.
        if (const char* v = std::getenv(name)) out = v;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // A null value unsets the variable, since setenv must not be given a null pointer.
    static void set(const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // Reads the bodies from the request log in the order received. A request is logged before its
    // answer is read, so a point listed here may still be kept in the store.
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
    // COMPUTERNAME wins when it is set, even when blank: " " gives no name and does not fall back
    // to "host-a". Names are not trimmed, so "host-a " keeps its space.
    std::vector<Case> cases = {
        {"PC-01", "outro", "PC-01"},
        {" ", "host-a", std::nullopt},
        {nullptr, "host-a ", "host-a "},
        {nullptr, "   ", std::nullopt},
    };
    for (const auto& c : cases) {
        set("COMPUTERNAME", c.computer);
        set("HOSTNAME", c.host);
        // Writing a null char pointer to a stream is undefined, hence the "-" for an unset
        // variable.
        EXPECT_EQ(sessions::machine_name(), c.machine) << (c.computer ? c.computer : "-") << "/" << (c.host ? c.host : "-");
    }
    // Neither set (HOSTNAME is rarely exported): the host's own name.
    set("COMPUTERNAME", nullptr);
    set("HOSTNAME", nullptr);
    // The buffer is zeroed and gethostname is given one byte less, so the name ends in a zero even
    // if it is cut short.
    char own[256] = {};
    ASSERT_EQ(::gethostname(own, sizeof(own) - 1), 0);
    EXPECT_EQ(sessions::machine_name(), std::optional<std::string>(own));
}

TEST_F(Sessions, PointCarriesTheTitleUnlessBlank) {
    set("COMPUTERNAME", "PC-01");
    ASSERT_TRUE(store->insert_meeting(meeting("m1", "  Diária  ")));
    ASSERT_TRUE(store->insert_meeting(meeting("m2", "   ")));
    EXPECT_EQ(json::to_text(sessions::make_point(app, "s1", "m1", false)),
              R"({"id":"s1","meetingId":"m1","meetingTitle":"  Diária  ","machine":"PC-01","ended":false})");
    // A title of spaces only is left out, while the title above keeps its outer spaces.
    EXPECT_EQ(sessions::make_point(app, "s2", "m2", false).meeting_title, std::nullopt);
    // No meeting has this id: a point can still be made for a meeting that is not in the store,
    // just without a title.
    EXPECT_EQ(sessions::make_point(app, "s3", "apagada", true).meeting_title, std::nullopt);
}

TEST_F(Sessions, SweepClosesOpenRowsAndReportsThemEnded) {
    set("COMPUTERNAME", "PC-01");
    sessions::close_orphans(app);
    ASSERT_TRUE(store->open_stt_session("s1", "m1", "sala", clock->now_ms() - 7'200'000));
    // This session starts a minute after the clock's present time, the other two hours before it;
    // the sweep must close both.
    ASSERT_TRUE(store->open_stt_session("s2", "m2", "sala", clock->now_ms() + 60'000));
    sessions::close_orphans(app);
    // Checked without waiting: the rows are closed by the time the sweep returns, while the points
    // go out later.
    EXPECT_TRUE(store->orphan_stt_sessions().value().empty());
    ASSERT_TRUE(eventually([&] { return points().size() == 2; }));
    for (const auto& p : points()) EXPECT_EQ(p["ended"], true);
}

TEST_F(Sessions, LostFinalPointIsSentAgainAtTheNextSweep) {
    set("COMPUTERNAME", "PC-01");
    // Two failing replies, so both points are refused in whichever order they arrive.
    fake->script("POST", "/api/v1/sessions", {Reply::json(500, "{}"), Reply::json(503, "{}")});
    sessions::report(app, "s-corre", "m1", false); // a running session's point is not kept
    sessions::report(app, "s-fim", "m1", true);
    ASSERT_TRUE(eventually([&] { return store->get_setting(sessions::pending_key).value().has_value(); }));
    // Both refused requests must be in before the route below starts to answer 200, or one of them
    // could succeed on its first try.
    ASSERT_TRUE(eventually([&] { return points().size() == 2; }));

    fake->route("POST", "/api/v1/sessions", [](const fake::Request&) { return Reply::json(200, "{}"); });
    sessions::close_orphans(app);
    // Two refused points plus one sent again make three; the running session's point is not
    // repeated.
    ASSERT_TRUE(eventually([&] { return points().size() == 3; }));
    EXPECT_EQ(points().back()["id"], "s-fim");
    EXPECT_EQ(points().back()["ended"], true);
    // The point leaves the kept ones once its answer is read (after the server logged it).
    EXPECT_TRUE(eventually([&] {
        return store->get_setting(sessions::pending_key).value() == std::optional<std::string>("[]");
    }));
    // The next sweep has nothing to send again: only a later point of another session goes out.
    sessions::close_orphans(app);
    sessions::report(app, "s-depois", "m1", false);
    ASSERT_TRUE(eventually([&] { return points().size() >= 4; }));
    // The wait above accepts four or more, so this exact count can catch a fifth point sent by
    // mistake.
    EXPECT_EQ(points().size(), 4u);
    EXPECT_EQ(points().back()["id"], "s-depois");
}

TEST_F(Sessions, AFinalPointStaysKeptUntilTheServerTookIt) {
    set("COMPUTERNAME", "PC-01");
    // An earlier run left one final point undelivered and one session open.
    sessions::SessionPoint earlier{.id = "s-antes", .meeting_id = "m1", .ended = true};
    // Stored in the form the sweep reads: a JSON list of points.
    ASSERT_TRUE(store->set_setting(sessions::pending_key, json::to_text(std::vector<sessions::SessionPoint>{earlier})));
    ASSERT_TRUE(store->open_stt_session("s-aberta", "m1", "sala", clock->now_ms() - 60'000));
    // The server holds both points: the program can be killed while they are on their way.
    auto taken = std::make_shared<std::promise<void>>();
    // Shared, because the handler runs once for each of the two points and both must wait for the
    // same release.
    std::shared_future<void> answer = taken->get_future().share();
    fake->route("POST", "/api/v1/sessions", [answer](const fake::Request&) {
        // The wait is bounded, so the handler ends even if the release never comes.
        answer.wait_for(test::hang_limit(std::chrono::seconds(20)));
        return Reply::json(200, "{}");
    });
    // The setting must exist, as the result is dereferenced without a check. The ids are sorted
    // because the order in which points are kept does not matter here.
    auto kept = [&] {
        std::vector<std::string> ids;
        for (auto& p : json::from_text<std::vector<sessions::SessionPoint>>(**store->get_setting(sessions::pending_key)).value())
            ids.push_back(p.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    sessions::close_orphans(app);
    // Two logged requests mean that the points have arrived, but their answers are still held
    // back.
    ASSERT_TRUE(eventually([&] { return points().size() == 2; }));
    // A kill now loses nothing: the open row is closed and both points are still kept.
    EXPECT_TRUE(store->orphan_stt_sessions().value().empty());
    EXPECT_EQ(kept(), (std::vector<std::string>{"s-aberta", "s-antes"}));

    taken->set_value();
    EXPECT_TRUE(eventually([&] { return kept().empty(); }));
}

TEST_F(Sessions, KeptPointsGoOutAgainAfterSignIn) {
    set("COMPUTERNAME", "PC-01");
    fake->route("POST", "/api/v1/sessions", [](const fake::Request&) { return Reply::json(200, "{}"); });
    sessions::SessionPoint earlier{.id = "s-fim", .meeting_id = "m1", .ended = true};
    ASSERT_TRUE(store->set_setting(sessions::pending_key, json::to_text(std::vector<sessions::SessionPoint>{earlier})));
    // Signed out at start-up: the point cannot leave and stays kept.
    sign_out();
    sessions::close_orphans(app);
    // Gives a wrongly sent point time to arrive; a zero count right after the sweep would prove
    // little.
    settle();
    EXPECT_EQ(points().size(), 0u);

    auth::set_browser_opener(app, [](const std::string& url) {
        // Follows the sign-in on its own thread so the opener can return at once. The address is
        // copied because the reference may not outlive the call.
        std::thread([url] { fake::follow_sign_in(url); }).detach();
        return std::error_code();
    });
    auto signed_in = test::run(app, auth::login(app));
    // Removed before the check, which would leave the test early on a failed sign-in.
    auth::set_browser_opener(app, nullptr);
    ASSERT_TRUE(signed_in) << signed_in.error().message();
    // No sweep is called after the login, so the sign-in itself must have sent the kept point.
    ASSERT_TRUE(eventually([&] { return points().size() == 1; }));
    EXPECT_EQ(points()[0]["id"], "s-fim");
    EXPECT_TRUE(eventually([&] { return store->get_setting(sessions::pending_key).value() == "[]"; }));
}

} // namespace
} // namespace zel::test
