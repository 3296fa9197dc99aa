// Command bodies of note enhancement.
#include "enhance/commands.hpp"

#include "enhance/enhance.hpp"
#include "enhance/events.hpp"
#include "lib/command.hpp"
#include "lib/log.hpp"

namespace zel::enhance {

namespace {

using boost::asio::awaitable;

// The text reaches the page through the events; the command answers once it is stored.
awaitable<agents::AgentResult<void>> enhance_notes(lib::AppHandle app, std::string meeting_id) {
    auto outcome = co_await run(std::move(app), std::move(meeting_id));
    if (!outcome) log::warn("enhance", "melhoria das notas falhou", {{"error", outcome.error().message()}});
    co_return outcome;
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&enhance_notes>("enhance_notes", async, lib::Area::Ai, {"meetingId"}));
    rows.add_event(lib::event_row(enhance_phase));
    rows.add_event(lib::event_row(enhance_delta));
    rows.add_event(lib::event_row(enhance_done));
    rows.add_event(lib::event_row(enhance_failed));
}

} // namespace zel::enhance
