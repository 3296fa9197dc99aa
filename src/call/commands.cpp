#include "call/commands.hpp"

#include "call/events.hpp"
#include "lib/command.hpp"

namespace zel::call {

boost::asio::awaitable<lib::Outcome<std::optional<comeco::Call>>> ongoing_call(comeco::CallsSoltas& calls) {
    co_return calls.atual();
}

boost::asio::awaitable<lib::Outcome<std::optional<fim::Pergunta>>> recording_question(fim::FimDaCall& fim) {
    auto pendente = fim.pendente();
    if (!pendente) co_return std::optional<fim::Pergunta>();
    co_return std::optional<fim::Pergunta>(std::move(pendente->pergunta));
}

boost::asio::awaitable<lib::Outcome<void>> recording_question_answer(lib::AppHandle app, std::uint64_t id, bool keep) {
    fim::responder(app, id, keep);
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
