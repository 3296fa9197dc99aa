// Command bodies of the copilot, and its registration with the application.
#include "copilot/commands.hpp"

#include "copilot/copilot.hpp"
#include "copilot/events.hpp"
#include "lib/command.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"

namespace zel::copilot {

namespace {

using boost::asio::awaitable;

awaitable<lib::Outcome<Status>> copilot_state(lib::AppHandle app) { co_return state(app); }

// The state read after the change.
awaitable<lib::Outcome<Status>> set_copilot(lib::AppHandle app, bool on) {
    set(app, on);
    co_return state(app);
}

awaitable<lib::Outcome<std::vector<domain::Tip>>> list_tips(storage::Store& store, std::string meeting_id) {
    ZEL_CO_TRY(auto tips, co_await lib::run_blocking([&] { return store.list_tips(meeting_id); }));
    co_return tips;
}

// The answer is remembered for later rounds only once it is stored.
awaitable<lib::Outcome<void>> answer_tip(lib::AppHandle app, std::int64_t id, std::string answer) {
    ZEL_CO_CHECK(co_await lib::run_blocking([&] { return app.state<storage::Store>().answer_tip(id, answer); }));
    remember(app, answer);
    co_return lib::Outcome<void>();
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&copilot_state>("copilot_state", async, lib::Area::Ai));
    rows.add(command<&set_copilot>("set_copilot", async, lib::Area::Ai, {"on"}));
    rows.add(command<&list_tips>("list_tips", async, lib::Area::Ai, {"meetingId"}));
    rows.add(command<&answer_tip>("answer_tip", async, lib::Area::Ai, {"id", "answer"}));
    rows.add_event(lib::event_row(copilot_state_changed));
    rows.add_event(lib::event_row(copilot_tip));
}

} // namespace zel::copilot
