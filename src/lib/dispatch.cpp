#include "lib/dispatch.hpp"

#include "lib/heap.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zel::lib {

namespace {

// Hands the first answer to the page and drops any later one.
class FirstReply {
public:
    explicit FirstReply(std::function<void(Reply)> respond) : shared_(std::make_shared<Shared>()) {
        shared_->respond = std::move(respond);
    }
    void operator()(Reply reply) const {
        std::function<void(Reply)> respond;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->answered) return;
            shared_->answered = true;
            respond = std::move(shared_->respond);
        }
        if (respond) respond(std::move(reply));
    }

private:
    struct Shared {
        std::mutex mutex;
        bool answered = false;
        std::function<void(Reply)> respond;
    };
    std::shared_ptr<Shared> shared_;
};

Reply refusal(std::string text) { return Reply{false, Json(std::move(text))}; }

Reply unexpected_failure(const Command& command, const char* what) {
    log::error("dispatch", "comando falhou com exceção", {{"comando", command.name}, {"error", what}});
    return refusal("interno");
}

// The states the row needs, in order; the first one missing is the answer.
std::optional<Reply> missing_state(const Command& command, const AppHandle& app) {
    for (const auto& need : command.states)
        if (!app.states().has(need.key)) return refusal(state_not_managed_text(need.field, command.name));
    return std::nullopt;
}

// A row without a body reads its arguments all the same, then answers "nao_implementado".
Reply unbuilt(const Command& command, const Call& call) {
    if (auto refused = check_args(command, call)) return refusal(std::move(*refused));
    return refusal("nao_implementado");
}

Reply run_now(const Command& command, const AppHandle& app, Call& call) {
    if (auto missing = missing_state(command, app)) return std::move(*missing);
    if (!command.run_immediate) return unbuilt(command, call);
    try {
        return command.run_immediate(command, app, call);
    } catch (...) {
        return unexpected_failure(command, what_of(std::current_exception()));
    }
}

boost::asio::awaitable<void> run_later(const Command* command, AppHandle app, Call call, FirstReply respond) {
    if (page_gone(call)) co_return; // its page went before the task started
    if (auto missing = missing_state(*command, app)) {
        respond(std::move(*missing));
        co_return;
    }
    if (!command->run_async) {
        respond(unbuilt(*command, call));
        co_return;
    }
    std::exception_ptr thrown;
    std::optional<Reply> reply;
    try {
        reply = co_await command->run_async(*command, app, call);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (thrown) reply = unexpected_failure(*command, what_of(thrown));
    respond(std::move(*reply));
    // A large call (a file the page sent): what it used is free by now, its arguments last;
    // the pages the heap keeps free go back to the system, on the blocking pool.
    if (call.frame_bytes >= LARGE_BLOCK) {
        call.args = Json();
        co_await run_blocking([] { release_free_memory(); });
    }
}

} // namespace

CommandIndex::CommandIndex(const std::vector<Command>& rows) {
    for (const auto& c : rows) {
        if (c.name.size() >= by_length_.size()) by_length_.resize(c.name.size() + 1);
        by_length_[c.name.size()].push_back(&c);
    }
}

const Command* CommandIndex::find(std::string_view name) const {
    if (name.size() >= by_length_.size()) return nullptr;
    for (const Command* c : by_length_[name.size()])
        if (c->name == name) return c;
    return nullptr;
}

void run(const Command& command, const AppHandle& app, Call& call) {
    if (page_gone(call)) return;
    FirstReply respond(std::move(call.respond));
    if (command.kind == Kind::Immediate) {
        respond(run_now(command, app, call));
    } else {
        app.spawn(run_later(&command, app, std::move(call), std::move(respond)));
    }
}

bool dispatch(const CommandIndex& rows, const AppHandle& app, Call& call) {
    const Command* command = rows.find(call.command);
    if (command == nullptr) return false;
    run(*command, app, call);
    return true;
}

} // namespace zel::lib
