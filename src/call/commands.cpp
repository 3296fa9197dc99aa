/*
 * Bridges the interface's commands to the call watchers: two coroutines read the current state,
 * one passes an answer on, and add_commands registers them with the two events they go with.
 */
#include "call/commands.hpp"

#include "call/events.hpp"
#include "lib/command.hpp"

namespace zel::call {

boost::asio::awaitable<lib::Outcome<std::optional<start_watch::Call>>> ongoing_call(start_watch::Announcement& calls) {
    co_return calls.current();
}

boost::asio::awaitable<lib::Outcome<std::optional<end_watch::Question>>> recording_question(
    end_watch::EndWatch& watch) {
    auto pending = watch.pending();
    if (!pending) co_return std::optional<end_watch::Question>();
    // Only the question goes out; the process key stored beside it is left behind.
    co_return std::optional<end_watch::Question>(std::move(pending->question));
}

boost::asio::awaitable<lib::Outcome<void>> recording_question_answer(lib::AppHandle app, std::uint64_t id, bool keep) {
    // answer reports nothing back, so a stale id gives the same empty outcome as an accepted one.
    end_watch::answer(app, id, keep);
    co_return lib::Outcome<void>{};
}

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&ongoing_call>("ongoing_call", async, lib::Area::Recording));
    rows.add(command<&recording_question>("recording_question", async, lib::Area::Recording));
    rows.add(command<&recording_question_answer>("recording_question_answer", async, lib::Area::Recording, {"id", "keep"}));
    rows.add_event(lib::event_row(ongoing_event));
    rows.add_event(lib::event_row(question_event));
}

} // namespace zel::call
