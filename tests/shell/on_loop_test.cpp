// Calls handed to the window loop from other threads: the answer comes back, and a call still
// queued when the loop ends for good gives up instead of waiting forever (shutdown joins the
// threads that wait), and never runs afterwards.
#include "shell/backend.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zel::shell {
namespace {

using namespace std::chrono_literals;

TEST(OnLoop, AnswersWhatTheLoopComputed) {
    std::atomic<bool> ended{false};
    std::thread loop;
    auto answer = call_on_loop<int>(
        [&](std::function<void()> task) { loop = std::thread([task = std::move(task)] { task(); }); },
        [] { return 42; }, ended);
    loop.join();
    EXPECT_EQ(answer, 42);
}

TEST(OnLoop, ACallQueuedWhenTheLoopEndsGivesUpAndNeverRuns) {
    std::atomic<bool> ended{false};
    std::function<void()> queued;
    bool ran = false;
    std::thread shutdown([&] {
        std::this_thread::sleep_for(100ms);
        ended = true;
    });
    auto answer = call_on_loop<int>([&](std::function<void()> task) { queued = std::move(task); },
                                    [&] {
                                        ran = true;
                                        return 1;
                                    },
                                    ended);
    shutdown.join();
    EXPECT_EQ(answer, std::nullopt);
    ASSERT_TRUE(queued);
    queued(); // a loop turning once more after the caller gave up
    EXPECT_FALSE(ran);
    // Once ended, nothing is queued at all.
    queued = nullptr;
    EXPECT_EQ(call_on_loop<int>([&](std::function<void()> task) { queued = std::move(task); }, [] { return 2; }, ended),
              std::nullopt);
    EXPECT_FALSE(queued);
}

} // namespace
} // namespace zel::shell
