#pragma once
// Calls the dispatcher the way a window shell does and collects the answers.
#include "lib/commands.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace zel::test {

struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<lib::Reply> replies;

    std::function<void(lib::Reply)> responder() {
        return [this](lib::Reply reply) {
            std::lock_guard lock(mutex);
            replies.push_back(std::move(reply));
            changed.notify_all();
        };
    }
    // Waits until `count` answers arrived (the runtime answers asynchronous calls).
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return replies.size() >= count; });
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return replies.size();
    }
    lib::Reply at(std::size_t i) {
        std::lock_guard lock(mutex);
        return replies.at(i);
    }
};

// One call: whether it was dispatched, and its single answer (waited for).
struct Outcome {
    bool handled = false;
    lib::Reply reply;
};

inline Outcome call(const lib::AppHandle& app, std::string name, std::string args = "{}",
                    std::string window = "main") {
    Answers answers;
    lib::Call c{std::move(name), std::move(args), std::move(window), answers.responder()};
    Outcome out;
    out.handled = lib::dispatch(app, c);
    if (!out.handled) return out;
    answers.wait_for(1);
    out.reply = answers.at(0);
    return out;
}

inline std::string error_text(const std::string& json_string) {
    // The error value is one JSON string; the texts used in these tests hold no escapes.
    if (json_string.size() >= 2 && json_string.front() == '"') return json_string.substr(1, json_string.size() - 2);
    return json_string;
}

} // namespace zel::test
