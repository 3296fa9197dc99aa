// Every built command, called through the real dispatcher with the simplest arguments its body
// accepts, against the seeded fake backend: whatever it answers, it is never "interno" (a body
// that threw) nor a refusal of arguments the table itself calls valid.
#include "workspace/support.hpp"

#include "app/command_table.hpp"
#include "audio/fake_host.hpp"
#include "audio/monitor.hpp"
#include "auth/browser.hpp"
#include "call/start_watch.hpp"
#include "call/end_watch.hpp"
#include "dictation/dictation.hpp"
#include "fake_backend/workspace_routes.hpp"

#include <thread>

namespace zel::test {
namespace {

class EveryCommand : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        fake::install_workspace_routes(*fake);
        // The browser a sign-in opens is the test's: it follows the provider's page at once.
        auth::set_browser_opener(app, [this](const std::string& url) {
            signing_in.emplace_back([url] { (void)fake::follow_sign_in(url); });
            return std::error_code();
        });
        // The audio card's commands: a machine without sound devices, no desktop program started.
        app.manage(std::make_shared<audio::AudioMonitor>());
        app.manage(std::make_shared<dictation::Dictation>());
        app.manage(std::make_shared<call::start_watch::Announcement>());
        app.manage(std::make_shared<call::end_watch::EndWatch>());
        auth::set_program_opener(app, [](const std::vector<std::string>&) { return std::error_code(); });
    }
    void TearDown() override {
        for (auto& t : signing_in) t.join();
        WorkspaceFixture::TearDown();
    }
    std::vector<std::thread> signing_in;
};

TEST_F(EveryCommand, AnswersWithoutAnInternalFailure) {
    // Signing out goes last, so every other command runs with the session.
    std::vector<const lib::Command*> rows;
    for (const auto& row : app::command_table())
        if (row.built() && row.name != "logout") rows.push_back(&row);
    rows.push_back(app::find_command("logout"));
    std::size_t built = 0;
    for (const auto* r : rows) {
        const auto& row = *r;
        ++built;
        lib::Json args = lib::Json::object();
        for (const auto& p : row.params) args[std::string(p.key)] = p.example();
        auto out = call(app, std::string(row.name), json::write(args));
        ASSERT_TRUE(out.handled) << row.name;
        if (out.reply.ok) continue;
        auto text = error_text(out.reply);
        EXPECT_NE(text, "interno") << row.name << " with " << json::write(args);
        EXPECT_EQ(text.rfind("invalid args", 0), std::string::npos) << row.name << ": " << text;
        EXPECT_EQ(text.rfind("state not managed", 0), std::string::npos) << row.name << ": " << text;
    }
    EXPECT_GT(built, 0u);
}

} // namespace
} // namespace zel::test
