#pragma once
// Calls the dispatcher the way a window shell does and collects the answers.
#include "dispatch/answers.hpp"

#include "lib/app_handle.hpp"
#include "lib/dispatch.hpp"
#include "support/command_rows.hpp"

#include <string>

namespace zel::test {

// One call among the executable's rows (support/command_rows.hpp): whether it was dispatched,
// and its single answer (waited for until the hang limit).
// A dispatched call that never answered reads as the refusal "no answer".
struct Outcome {
    bool handled = false;
    bool answered = false;
    lib::Reply reply;
};

inline Outcome call(const lib::AppHandle& app, std::string name, std::string args = "{}",
                    std::string window = "main") {
    Answers answers;
    lib::Call c = make_call(std::move(name), args, std::move(window), answers.collect());
    Outcome out;
    out.handled = lib::dispatch(command_rows(), app, c);
    if (!out.handled) return out;
    if (!answers.wait_for(1)) {
        out.reply.value = "no answer";
        return out;
    }
    out.answered = true;
    out.reply = answers.at(0);
    return out;
}

} // namespace zel::test
