// A page that sends faster than its calls are answered is held back: the headless shell reads
// its socket only while fewer than CALLS_IN_FLIGHT of its calls wait for an answer, the GTK
// bridge keeps the rest waiting in order and refuses past a second bound; every call still gets
// one answer, other pages keep answering, and what a page that has gone sent and that had not
// started never runs.
#include "program.hpp"
#include "support/captured_stdout.hpp"
#include "support/hang_limit.hpp"

#include "lib/app_handle.hpp"
#include "lib/log.hpp"
#include "shell/backend.hpp"
#include "shell/page_calls.hpp"
#include "shell/services.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace zel::test {
namespace {

// A call of the page whose answers land in `answers` under its id.
lib::Call page_call(int id, std::string command, std::map<int, std::vector<lib::Json>>& answers) {
    lib::Call call;
    call.command = std::move(command);
    call.args = lib::Json::object();
    call.window_label = "main";
    call.respond = [&answers, id](lib::Reply reply) { answers[id].push_back(std::move(reply.value)); };
    return call;
}

TEST(PageCalls, PastTheBoundCallsWaitInOrderThenAreRefusedAndAGonePageStartsNothing) {
    std::vector<lib::Call> handed; // handed on to the dispatcher, not started yet
    std::deque<std::function<void()>> loop;
    auto turn = [&] {
        while (!loop.empty()) {
            auto next = std::move(loop.front());
            loop.pop_front();
            next();
        }
    };
    auto calls = shell::PageCalls::make([&](std::function<void()> fn) { loop.push_back(std::move(fn)); },
                                        [&](lib::Call call) { handed.push_back(std::move(call)); }, 4, 3);
    std::map<int, std::vector<lib::Json>> answers;
    for (int id = 1; id <= 9; ++id) calls->submit(page_call(id, "x", answers));
    ASSERT_EQ(handed.size(), 4u);
    EXPECT_EQ(calls->in_flight(), 4u);
    EXPECT_EQ(calls->waiting(), 3u);
    // Past both bounds, at once and once.
    EXPECT_EQ(answers[8], std::vector<lib::Json>{lib::Json(shell::CALLS_REFUSED)});
    EXPECT_EQ(answers[9], std::vector<lib::Json>{lib::Json(shell::CALLS_REFUSED)});

    // An answer frees a slot: the first call that waited goes, on the loop, in order.
    handed[0].respond(lib::Reply{true, lib::Json(1)});
    EXPECT_EQ(handed.size(), 4u);
    turn();
    ASSERT_EQ(handed.size(), 5u);
    handed[4].respond(lib::Reply{true, lib::Json(5)});
    handed[1].respond(lib::Reply{true, lib::Json(2)});
    turn();
    ASSERT_EQ(handed.size(), 7u);
    EXPECT_EQ(calls->waiting(), 0u);
    EXPECT_EQ(calls->in_flight(), 4u);
    for (int id : {1, 2, 5}) EXPECT_EQ(answers[id].size(), 1u) << id;
    // A call dropped unanswered gives its slot back too.
    handed[2] = lib::Call{};
    EXPECT_EQ(calls->in_flight(), 3u);

    // The page goes: a call handed on but not started never runs, and one that waited never
    // goes on.
    calls->submit(page_call(10, "x", answers));
    calls->submit(page_call(11, "x", answers));
    calls->submit(page_call(12, "x", answers));
    ASSERT_EQ(handed.size(), 8u);
    EXPECT_EQ(calls->waiting(), 2u);
    calls->close();
    EXPECT_EQ(calls->waiting(), 0u);
    std::vector<std::string> ran;
    shell::set_dispatcher([&](lib::Call call) { ran.push_back(call.command); }, [](std::string_view) { return true; });
    auto app = lib::AppHandle::create();
    for (std::size_t i = 3; i < handed.size(); ++i) {
        EXPECT_TRUE(lib::page_gone(handed[i])) << i;
        shell::handle_page_call(app, std::move(handed[i]));
    }
    turn();
    shell::set_dispatcher({}, {});
    EXPECT_TRUE(ran.empty());
    EXPECT_TRUE(answers[11].empty());
    EXPECT_TRUE(answers[12].empty());
}

// Descriptors this process has open.
std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The headless shell in this process, over loopback, with a dispatcher that holds the calls
// named "slow" until the test answers them.
class FloodedShell : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("zel-flood-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        shell::set_dispatcher(
            [this](lib::Call call) {
                if (call.command == "fast") return call.respond(lib::Reply{true, lib::Json("pronto")});
                std::lock_guard lock(mutex_);
                held_.push_back(std::move(call));
                most_ = std::max(most_, held_.size());
            },
            [](std::string_view) { return true; });

        backend_ = shell::make_headless_backend(options_);
        ASSERT_FALSE(backend_->create_main(options_));
        CapturedStdout console(dir_ / "console");
        backend_->ready();
        console.release();
        std::smatch found;
        const std::string text = console.text();
        ASSERT_TRUE(std::regex_search(text, found, std::regex("ZEL_HEADLESS_URL=(\\S+)"))) << text;
        auto url = HeadlessUrl::parse(found[1]);
        ASSERT_TRUE(url);
        url_ = *url;
    }
    void TearDown() override {
        {
            std::lock_guard lock(mutex_);
            held_.clear();
        }
        shell::set_dispatcher({}, {});
        app_.shutdown();
        std::filesystem::remove_all(dir_);
    }

    std::string target() const { return "/ipc?k=" + url_.secret + "&w=main"; }
    std::size_t held() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    // Answers every call held now with its own id; how many.
    std::size_t answer_held() {
        std::vector<lib::Call> now;
        {
            std::lock_guard lock(mutex_);
            now.swap(held_);
        }
        for (auto& call : now) call.respond(lib::Reply{true, lib::Json(call.command)});
        return now.size();
    }

    lib::AppHandle app_ = lib::AppHandle::create();
    shell::ShellOptions options_{.app = app_};
    std::unique_ptr<shell::Backend> backend_;
    std::filesystem::path dir_;
    HeadlessUrl url_;
    std::mutex mutex_;
    std::vector<lib::Call> held_;
    std::size_t most_ = 0;
};

TEST_F(FloodedShell, ASocketIsReadOnlyAsFastAsItsCallsAreAnsweredAndNothingIsLost) {
    constexpr int sent = 150;
    Ipc flood(url_.port, target());
    for (int id = 1; id <= sent; ++id) flood.send(nlohmann::json{{"id", id}, {"cmd", "slow-" + std::to_string(id)}}.dump());
    ASSERT_TRUE(eventually([&] { return held() == shell::CALLS_IN_FLIGHT; }, std::chrono::seconds(20)));
    EXPECT_TRUE(app_.settle(hang_limit(std::chrono::seconds(60))));
    EXPECT_EQ(held(), shell::CALLS_IN_FLIGHT) << "nothing more is read while the calls wait";

    // The main window's other socket answers meanwhile.
    Ipc main(url_.port, target());
    EXPECT_EQ(main.call(1000, "fast")["ok"], "pronto");

    // Answered, the rest is read, never more than the bound at a time; every call gets one answer.
    std::size_t answered = 0;
    while (answered < static_cast<std::size_t>(sent)) {
        ASSERT_TRUE(eventually([&] { return held() > 0; }, std::chrono::seconds(20)));
        answered += answer_held();
    }
    std::multiset<int> ids;
    for (int i = 0; i < sent; ++i) {
        const auto frame = flood.read();
        EXPECT_EQ(frame["ok"], "slow-" + frame["id"].dump());
        ids.insert(frame["id"].get<int>());
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(sent));
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), static_cast<std::size_t>(sent));
    EXPECT_LE(most_, shell::CALLS_IN_FLIGHT);
}

// A frame of more than SLOT_BYTES weighs two slots: half as many such calls are read at a time.
TEST_F(FloodedShell, LargeFramesWeighMoreSoTheBytesInFlightStayBounded) {
    constexpr int sent = 24;
    Ipc flood(url_.port, target(), std::chrono::seconds(120));
    const std::string text(shell::SLOT_BYTES, 'x');
    // The page's sends wait in the transport: from a thread of their own.
    std::thread sender([&] {
        for (int id = 1; id <= sent; ++id)
            flood.send(nlohmann::json{{"id", id}, {"cmd", "slow"}, {"args", {{"text", text}}}}.dump());
    });
    const std::size_t at_a_time = shell::CALLS_IN_FLIGHT / 2;
    EXPECT_TRUE(eventually([&] { return held() == at_a_time; }, std::chrono::seconds(60)));
    EXPECT_TRUE(app_.settle(hang_limit(std::chrono::seconds(60))));
    EXPECT_EQ(held(), at_a_time);
    std::size_t answered = 0;
    while (answered < static_cast<std::size_t>(sent)) {
        ASSERT_TRUE(eventually([&] { return held() > 0; }, std::chrono::seconds(60)));
        answered += answer_held();
    }
    sender.join();
    for (int i = 0; i < sent; ++i) EXPECT_EQ(flood.read()["ok"], "slow");
    EXPECT_EQ(most_, at_a_time);
}

TEST_F(FloodedShell, TheCallsOfAClosedSocketThatHadNotStartedNeverRun) {
    const auto before = open_descriptors();
    {
        Ipc flood(url_.port, target());
        for (int id = 1; id <= 10; ++id) flood.send(nlohmann::json{{"id", id}, {"cmd", "slow"}}.dump());
        ASSERT_TRUE(eventually([&] { return held() == 10; }, std::chrono::seconds(20)));
        std::lock_guard lock(mutex_);
        for (const auto& call : held_) EXPECT_FALSE(lib::page_gone(call));
    }
    // Its socket gone, the calls it handed on are marked, so they never start.
    ASSERT_TRUE(eventually([&] { return open_descriptors() <= before; }, std::chrono::seconds(20)));
    ASSERT_TRUE(eventually(
        [&] {
            std::lock_guard lock(mutex_);
            return std::all_of(held_.begin(), held_.end(), [](const lib::Call& call) { return lib::page_gone(call); });
        },
        std::chrono::seconds(20)));
}

} // namespace
} // namespace zel::test
