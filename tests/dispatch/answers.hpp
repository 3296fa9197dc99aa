#pragma once
// The calls a window shell makes and the answers it collects, without the dispatcher: what a
// test needs to hand calls to a row, a service or a shell of its own.
#include "domain/json/strict.hpp"
#include "lib/invoke.hpp"
#include "support/hang_limit.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zel::test {

struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<lib::Reply> replies;

    std::function<void(lib::Reply)> collect() {
        return [this](lib::Reply reply) {
            std::lock_guard lock(mutex);
            replies.push_back(std::move(reply));
            changed.notify_all();
        };
    }
    // Waits until `count` answers arrived (the runtime answers asynchronous calls, some after
    // the fake backend's reply): woken by each answer, bounded only against a hang.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, hang_limit(std::chrono::seconds(30)), [&] { return replies.size() >= count; });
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

// The arguments object of a call from its JSON text, as a shell reads it ("" reads as {}).
inline lib::Json args_of(const std::string& text) {
    if (text.empty()) return lib::Json::object();
    auto parsed = json::parse(text);
    return parsed ? std::move(*parsed) : lib::Json::object();
}

inline lib::Call make_call(std::string name, const std::string& args, std::string window,
                           std::function<void(lib::Reply)> respond) {
    lib::Call c;
    c.command = std::move(name);
    c.args = args_of(args);
    c.window_label = std::move(window);
    c.respond = std::move(respond);
    return c;
}

// The text of a refusal (the error value is one JSON string).
inline std::string error_text(const lib::Reply& reply) {
    return reply.value.is_string() ? reply.value.get<std::string>() : json::write(reply.value);
}

} // namespace zel::test
