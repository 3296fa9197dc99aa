// The local whiteboards and kanbans of notes in the real program: saved through its headless
// shell, still there after the program starts again, and found by the store's search.
#include "program.hpp"
#include "support/skip_outside_ci.hpp"

#include "config/app_config.hpp"
#include "storage/store.hpp"
#include "storage/text.hpp"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

using Message = nlohmann::json;
using namespace std::chrono_literals;

// One run of the program, with its page's bridge.
struct ProgramRun {
    explicit ProgramRun(const std::filesystem::path& home) : program({"--headless"}, home) {
        auto line = program.wait_line("ZEL_HEADLESS_URL=", 30s);
        if (!line) return;
        auto url = HeadlessUrl::parse(*line);
        if (url) ipc = std::make_unique<Ipc>(url->port, "/ipc?k=" + url->secret + "&w=main");
    }
    Message call(const std::string& cmd, const Message& args) { return ipc->call(++id, cmd, args); }

    Program program;
    std::unique_ptr<Ipc> ipc;
    int id = 0;
};

TEST(LocalBoardsInTheProgram, SurviveARestartAndAreFoundBySearch) {
    if (program_path().empty()) ZEL_SKIP_OUTSIDE_CI() << "ZEL_DESKTOP_BIN is not set";
    TempDir home;
    const Message nothing = {{"ok", nullptr}};
    {
        ProgramRun run(home.path);
        ASSERT_TRUE(run.ipc) << "the program did not start";
        auto saved = [&](const std::string& cmd, const Message& args) {
            auto answer = run.call(cmd, args);
            answer.erase("id");
            EXPECT_EQ(answer, nothing) << cmd;
        };
        saved("whiteboard_save", {{"id", "lousa1"}, {"elements", R"([{"type":"rectangle"}])"}});
        saved("kanban_save", {{"id", "kanban1"}, {"state", "AAEC"}});
        saved("whiteboard_snapshot_save", {{"id", "lousa1"},
                                           {"ownerKind", "notebook"},
                                           {"ownerId", "nota-1"},
                                           {"text", "fluxograma do onboarding"},
                                           {"image", "iVBORw=="}});
        // Refused before the store is touched.
        EXPECT_EQ(run.call("kanban_save", {{"id", "kanban-2"}, {"state", "AAEC"}})["err"], "invalid");
    }
    {
        ProgramRun run(home.path);
        ASSERT_TRUE(run.ipc) << "the program did not start again";
        EXPECT_EQ(run.call("whiteboard_get", {{"id", "lousa1"}})["ok"], R"([{"type":"rectangle"}])");
        EXPECT_EQ(run.call("kanban_get", {{"id", "kanban1"}})["ok"], "AAEC");
        EXPECT_EQ(run.call("kanban_get", {{"id", "kanban2"}})["ok"], nullptr);
    }
    // The program has ended: its store, opened here, finds the snapshot's text.
    auto store = storage::Store::open(home.path / config::app_identifier);
    ASSERT_TRUE(store);
    auto hits = (*store)->search_hits(*storage::fulltext::match_expression("onboarding"), 0, 10, {"lousa_notebook"});
    ASSERT_TRUE(hits);
    EXPECT_EQ(hits->documents, (std::vector<std::pair<std::string, std::string>>{{"lousa_notebook", "lousa1"}}));
    auto snapshot = (*store)->whiteboard_snapshot("lousa1");
    ASSERT_TRUE(snapshot && *snapshot);
    EXPECT_EQ((*snapshot)->owner_id, "nota-1");
    EXPECT_EQ((*snapshot)->image, (storage::Blob{0x89, 'P', 'N', 'G'}));
}

} // namespace
} // namespace zel::test
