// Command bodies of meeting recaps.
#include "recap/commands.hpp"

#include "lib/command.hpp"
#include "lib/log.hpp"
#include "recap/recap.hpp"

namespace zel::recap {

namespace {

using boost::asio::awaitable;

awaitable<agents::AgentResult<std::optional<storage::Recap>>> meeting_recap(lib::AppHandle app,
                                                                            std::string meeting_id) {
    auto outcome = co_await of(std::move(app), std::move(meeting_id));
    // Only a failure is logged; an empty optional is a success that means no recap, and both reach
    // the caller unchanged.
    if (!outcome) log::warn("recap", "não deu para montar o recap", {{"error", outcome.error().message()}});
    co_return outcome;
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    // The argument is a plain string with no described record, so its name is given here.
    rows.add(lib::command<&meeting_recap>("meeting_recap", lib::async, lib::Area::Ai, {"meetingId"}));
}

} // namespace zel::recap
