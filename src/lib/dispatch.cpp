// The dispatcher and the glue around every command: name matching, argument decoding in
// declared order, running the body (here for immediate commands, in a detached task on the
// runtime for asynchronous ones) and answering exactly once.
#include "lib/commands.hpp"

#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"

#include <array>
#include <mutex>

namespace zel::lib {

Answer ok() { return Answer(boost::system::in_place_value, Json(nullptr)); }
Answer ok(Json value) { return Answer(boost::system::in_place_value, std::move(value)); }
Answer fail(std::string error) { return Answer(boost::system::in_place_error, std::move(error)); }

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string wrap_refusal(std::string_view key, std::string_view command, std::string_view inner) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(inner);
}

std::string state_not_managed_text(std::string_view key, std::string_view command) {
    return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
}

Args::Args(AppHandle app, const Command& command, std::string window_label)
    : app_(std::move(app)), command_(&command), window_(std::move(window_label)), values_(command.params.size()) {}

void Args::set(std::size_t index, std::any value) { values_.at(index) = std::move(value); }

const std::any& Args::slot(std::string_view key) const {
    const auto& params = command_->params;
    for (std::size_t i = 0; i < params.size(); ++i)
        if (params[i].key == key && params[i].source == Source::Argument) return values_[i];
    throw std::logic_error("parâmetro não declarado");
}

std::any& Args::slot(std::string_view key) { return const_cast<std::any&>(std::as_const(*this).slot(key)); }

namespace {

constexpr std::size_t shortest_name = 6;
constexpr std::size_t longest_name = 29;

// Rows by name length, so a call is compared only with the few names of its length.
struct ByLength {
    std::array<std::vector<const Command*>, longest_name + 1> rows;
    ByLength() {
        for (const auto& c : command_table())
            if (c.name.size() >= shortest_name && c.name.size() <= longest_name) rows[c.name.size()].push_back(&c);
    }
};

// Hands the first answer to the page and drops any later one.
class Responder {
public:
    explicit Responder(std::function<void(Reply)> respond) : shared_(std::make_shared<Shared>()) {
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

Reply error_reply(const std::string& text) { return {false, json::write(Json(text))}; }

Reply encode(const Answer& answer) {
    if (answer.has_value()) return {true, json::write(*answer)};
    return error_reply(answer.error());
}

// Decodes every parameter in declared order into `args`; the first refusal is the answer.
std::optional<std::string> decode(const Command& command, const AppHandle& app, const std::string& args_json,
                                  bool bytes_payload, Args& args) {
    std::optional<Json> parsed;
    if (!bytes_payload && !args_json.empty()) {
        if (auto doc = json::parse(args_json); doc && doc->is_object()) parsed = std::move(*doc);
    }
    const auto& params = command.params;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        switch (p.source) {
        case Source::AppHandle:
            break;
        case Source::State:
            if (!app.states().has(p.state)) return state_not_managed_text(p.key, command.name);
            break;
        case Source::Argument: {
            if (bytes_payload) {
                return wrap_refusal(p.key, command.name,
                                    "command " + std::string(command.name) + " expected a value for key " +
                                        std::string(p.key) + " but the IPC call used a bytes payload");
            }
            const Json* found = parsed ? json::find(*parsed, p.key) : nullptr;
            if (found == nullptr && !p.optional) {
                return wrap_refusal(p.key, command.name,
                                    "command " + std::string(command.name) + " missing required key " +
                                        std::string(p.key));
            }
            std::any value;
            std::string error;
            if (!p.decode(found, value, error)) return wrap_refusal(p.key, command.name, error);
            args.set(i, std::move(value));
            break;
        }
        }
    }
    return std::nullopt;
}

Answer unexpected_failure(const Command& command, const char* what) {
    log::error("dispatch", "comando falhou com exceção", {{"comando", command.name}, {"error", what}});
    return fail("interno");
}

void run_immediate(const AppHandle& app, const Command& command, const Call& call, const Responder& respond) {
    Args args(app, command, call.window_label);
    if (auto refusal = decode(command, app, call.args_json, call.bytes_payload, args)) {
        respond(error_reply(*refusal));
        return;
    }
    if (!command.body.immediate) {
        respond(error_reply("nao_implementado"));
        return;
    }
    Answer answer = fail("interno");
    try {
        answer = command.body.immediate(args);
    } catch (const std::exception& e) {
        answer = unexpected_failure(command, e.what());
    } catch (...) {
        answer = unexpected_failure(command, "desconhecida");
    }
    respond(encode(answer));
}

asio::awaitable<void> run_async(AppHandle app, const Command* command, std::string args_json,
                                std::string window_label, bool bytes_payload, Responder respond) {
    Args args(app, *command, std::move(window_label));
    if (auto refusal = decode(*command, app, args_json, bytes_payload, args)) {
        respond(error_reply(*refusal));
        co_return;
    }
    if (!command->body.async) {
        respond(error_reply("nao_implementado"));
        co_return;
    }
    Answer answer = fail("interno");
    std::optional<std::string> thrown;
    try {
        answer = co_await command->body.async(std::move(args));
    } catch (const std::exception& e) {
        thrown = e.what();
    } catch (...) {
        thrown = "desconhecida";
    }
    if (thrown) answer = unexpected_failure(*command, thrown->c_str());
    respond(encode(answer));
}

} // namespace

const Command* find_command(std::string_view name) {
    if (name.size() < shortest_name || name.size() > longest_name) return nullptr;
    static const ByLength index;
    for (const Command* c : index.rows[name.size()])
        if (c->name == name) return c;
    return nullptr;
}

void run(const Command& command, const AppHandle& app, Call& call) {
    Responder respond(std::move(call.respond));
    if (command.kind == Kind::Immediate) {
        run_immediate(app, command, call, respond);
    } else {
        runtime().spawn(run_async(app, &command, std::move(call.args_json), std::move(call.window_label),
                                  call.bytes_payload, std::move(respond)));
    }
}

bool dispatch(const AppHandle& app, Call& call) {
    const Command* command = find_command(call.command);
    if (command == nullptr) return false;
    run(*command, app, call);
    return true;
}

void invoke_handler(Call call) {
    static const AppHandle detached; // before the setup step sets the application's handle
    auto handle = app_handle();
    if (dispatch(handle ? *handle : detached, call)) return;
    if (call.respond) call.respond(error_reply(not_found_text(call.command)));
}

} // namespace zel::lib
