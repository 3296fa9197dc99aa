#include "plugins/ai.hpp"

#include "agents/agents.hpp"
#include "agents/stream.hpp"
#include "backend/http.hpp"
#include "domain/json/strict.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "lib/uuid.hpp"
#include "shell/window_events.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <stop_token>
#include <unordered_map>
#include <utility>
#include <variant>

namespace zel::plugins::ai {

using boost::asio::awaitable;

// The registry of running channels.
class Tasks {
public:
    // How one channel's task is stopped: the flag it looks at after each wait, and the
    // cancellation of its HTTP transfer. Piece events go out under its lock, so none follows
    // a stop.
    class Task {
    public:
        void stop() {
            {
                std::lock_guard lock(mutex_);
                stopped_ = true;
            }
            transfer_->cancel();
        }
        bool stopped() const {
            std::lock_guard lock(mutex_);
            return stopped_;
        }
        // Sends a piece of the answer unless the channel was stopped.
        void piece(const lib::AppHandle& app, const std::string& owner, std::string event, Json data) {
            std::lock_guard lock(mutex_);
            if (!stopped_) notify(app, owner, std::move(event), std::move(data));
        }
        const std::shared_ptr<backend::CancelToken>& transfer() const { return transfer_; }

    private:
        mutable std::mutex mutex_;
        bool stopped_ = false;
        std::shared_ptr<backend::CancelToken> transfer_ = std::make_shared<backend::CancelToken>();
    };

    struct Input {
        std::string owner;
        std::shared_ptr<Task> task;
    };

    // Starts the task with `start` and records the channel, under one hold of the lock.
    template <class Start>
    void insert(const std::string& channel, std::string owner, std::shared_ptr<Task> task, Start start) {
        std::lock_guard lock(mutex_);
        start();
        entries_.insert_or_assign(channel, Input{std::move(owner), std::move(task)});
    }

    // The task's own end: whether its entry was still there.
    bool remove(const std::string& channel) {
        std::lock_guard lock(mutex_);
        return entries_.erase(channel) > 0;
    }

    // The owner's channel, taken out of the registry.
    std::shared_ptr<Task> take(const std::string& owner, const std::string& channel) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(channel);
        if (it == entries_.end() || it->second.owner != owner) return nullptr;
        auto task = std::move(it->second.task);
        entries_.erase(it);
        return task;
    }

    std::vector<std::shared_ptr<Task>> take_of(const std::string& owner) {
        std::vector<std::shared_ptr<Task>> out;
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.owner == owner) {
                out.push_back(std::move(it->second.task));
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }

    std::unordered_map<std::string, Input> take_all() {
        std::unordered_map<std::string, Input> all;
        std::lock_guard lock(mutex_);
        all.swap(entries_);
        return all;
    }

    void stop_all() {
        for (auto& [channel, input] : take_all()) input.task->stop();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Input> entries_;
};

namespace {

using Task = Tasks::Task;

template <class... F>
struct Visitor : F... {
    using F::operator()...;
};
template <class... F>
Visitor(F...) -> Visitor<F...>;

// How a turn ended: the final event.
struct Final {
    std::string event;
    Json data;
};

Final failed(const std::string& channel, std::string code, double cost) {
    return {"ia.erro", json::to_value(Error{channel, std::move(code), cost})};
}

std::string text_member(const Json& object, std::string_view key) {
    const auto* value = json::find(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

template <class T, class Convert>
std::vector<T> list_member(const Json& object, std::string_view key, Convert convert) {
    std::vector<T> out;
    const auto* list = json::find(object, key);
    if (list == nullptr || !list->is_array()) return out;
    for (const auto& element : *list) out.push_back(convert(element));
    return out;
}

// Steps 1-3 of a channel: the request, the stream read to its end, the final event chosen.
// None when the channel was stopped (or the application is ending) meanwhile.
awaitable<std::optional<Final>> turn(lib::AppHandle app, std::string owner, std::string channel, std::string route,
                                     Json body, std::shared_ptr<Task> task) {
    // 1. The request; its answer must be an event stream.
    auto sent = co_await agents::send(app, route, std::move(body), task->transfer());
    if (task->stopped()) co_return std::nullopt;
    // By hand: a channel's failure becomes its final event (with the cost so far), not an error.
    if (!sent) co_return failed(channel, sent.error().code(), 0);
    auto opened = co_await agents::stream_reply(app, std::move(*sent), route);
    if (task->stopped()) co_return std::nullopt;
    // By hand: a channel's failure becomes its final event (with the cost so far), not an error.
    if (!opened) co_return failed(channel, opened.error().code(), 0);
    agents::Events& events = *opened;

    // 2. The events, one after the other.
    std::string deltas;
    std::string done;
    std::optional<std::string> error;
    std::shared_ptr<const Json> tools;
    double cost = 0;
    for (;;) {
        auto next = co_await events.next();
        if (task->stopped()) co_return std::nullopt;
        // By hand: a channel's failure becomes its final event (with the cost so far), not an error.
        if (!next) co_return failed(channel, next.error().code(), cost);
        if (!*next) break;
        std::visit(Visitor{[](const agents::Status&) {},
                           [&](const agents::Delta& d) {
                               deltas += d.text;
                               task->piece(app, owner, "ia.texto", json::to_value(Text{channel, d.text}));
                           },
                           [&](const agents::Done& d) { done = d.text; },
                           [&](const agents::Error& e) { error = e.code; },
                           [&](const agents::ClientTools& t) { tools = t.event; },
                           [&](const agents::ToolDraft& t) {
                               task->piece(app, owner, "ia.rascunho",
                                             json::to_value(Draft{channel, t.index, t.name, t.delta}));
                           },
                           [&](const agents::Usage& u) { cost += u.cost_usd; }},
                   **next);
    }

    // 3. The final event.
    if (error) co_return failed(channel, std::move(*error), cost);
    std::string answer = lib::blank(done) ? std::move(deltas) : std::move(done);
    if (tools) {
        auto bridge = to_bridge(*tools);
        End end{channel, bridge.text.empty() ? std::move(answer) : std::move(bridge.text), cost,
                std::move(bridge.calls), std::move(bridge.resolved)};
        co_return Final{"ia.fim", json::to_value(end)};
    }
    if (!lib::blank(answer)) co_return Final{"ia.fim", json::to_value(End{channel, std::move(answer), cost, {}, {}})};
    const auto& counters = events.counters();
    const bool unreadable = counters.bytes > 0 && counters.recognized == 0;
    co_return failed(channel, unreadable ? "ai_bad_stream" : "ai_empty_answer", cost);
}

// The task of one channel.
awaitable<void> relay(lib::AppHandle app, std::shared_ptr<Tasks> tasks, std::string owner, std::string channel,
                         std::string route, Json body, std::shared_ptr<Task> task) {
    // Its first step waits for the opener's to end: it never runs inside the registry's lock.
    auto ex = co_await boost::asio::this_coro::executor;
    co_await boost::asio::post(ex, boost::asio::use_awaitable);
    std::optional<Final> final_event;
    {
        // The application's end stops the channel as a stop would, without an event.
        std::stop_callback on_end(app.runtime().root_stop(), [task] { task->stop(); });
        final_event = co_await turn(app, owner, channel, std::move(route), std::move(body), task);
    }
    // 4. Whoever removes the entry decides: only a task that still finds its own sends.
    const bool still_there = tasks->remove(channel);
    if (still_there && final_event) notify(app, owner, std::move(final_event->event), std::move(final_event->data));
}

std::string notice_form(std::string_view event, const std::string& data) {
    return "{ dono: string; evento: \"" + std::string(event) + "\"; dados: " + data + " }";
}

} // namespace

std::string ts_type(json::Tag<Notice>, lib::TsTypes& types) {
    const std::string text = lib::ts_type<Text>(types);
    const std::string draft = lib::ts_type<Draft>(types);
    const std::string end = lib::ts_type<End>(types);
    const std::string error = lib::ts_type<Error>(types);
    types.add("PluginAiNotice", notice_form("ia.texto", text) + " | " + notice_form("ia.rascunho", draft) + " | " +
                                   notice_form("ia.fim", end) + " | " + notice_form("ia.erro", error));
    return "PluginAiNotice";
}

void register_state(const lib::AppHandle& app) {
    std::weak_ptr<Tasks> tasks = app.states().ensure<Tasks>();
    shell::update_hooks([tasks](shell::AppHooks& hooks) {
        hooks.stop_plugin_ai = [tasks] {
            if (auto registry = tasks.lock()) registry->stop_all();
        };
    });
}

lib::Outcome<std::string> open(const lib::AppHandle& app, std::string_view plugin, std::string owner,
                                const Request& request) {
    // 1.
    if (!check(request)) return lib::fail("parametro_invalido");
    // 2.
    std::string channel = lib::new_uuid();
    // 3. The plug-in id's characters need no escaping in a path segment.
    std::string route = "/plugins/" + std::string(plugin) + "/ia";
    ZEL_TRY(auto body, body(request));
    // 4-7.
    auto tasks = app.states().ensure<Tasks>();
    auto task = std::make_shared<Task>();
    tasks->insert(channel, owner, task, [&] {
        app.spawn(relay(app, tasks, owner, channel, std::move(route), std::move(body), task));
    });
    return channel;
}

void stop(const lib::AppHandle& app, const std::string& owner, const std::string& channel) {
    auto tasks = app.try_state<Tasks>();
    if (!tasks) return;
    auto task = tasks->take(owner, channel);
    if (!task) return;
    task->stop();
    notify(app, owner, "ia.erro", json::to_value(Error{channel, "parada", std::nullopt}));
}

void stop_of_owner(const lib::AppHandle& app, const std::string& owner) {
    auto tasks = app.try_state<Tasks>();
    if (!tasks) return;
    for (auto& task : tasks->take_of(owner)) task->stop();
}

void stop_all(const lib::AppHandle& app) {
    if (auto tasks = app.try_state<Tasks>()) tasks->stop_all();
}

void notify(const lib::AppHandle& app, std::string owner, std::string event, Json data) {
    lib::emit(app, plugin_ia, Notice{std::move(owner), std::move(event), std::move(data)});
}

Bridge to_bridge(const Json& event) {
    Bridge bridge;
    bridge.text = text_member(event, "text");
    bridge.calls = list_member<Call>(event, "calls", [](const Json& e) {
        return Call{text_member(e, "id"), text_member(e, "name"), text_member(e, "arguments")};
    });
    bridge.resolved = list_member<Resolved>(event, "resolved", [](const Json& e) {
        return Resolved{text_member(e, "toolCallId"), text_member(e, "content")};
    });
    return bridge;
}

std::size_t open_count(const lib::AppHandle& app) {
    auto tasks = app.try_state<Tasks>();
    return tasks ? tasks->size() : 0;
}

} // namespace zel::plugins::ai
