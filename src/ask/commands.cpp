// Command bodies of questions about a meeting.
#include "ask/commands.hpp"

#include "ask/ask.hpp"
#include "ask/events.hpp"
#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"

#include <map>

namespace zel::ask {

namespace {

using boost::asio::awaitable;

using OptionalBoards = std::optional<std::map<std::string, std::string>>;

// The question, and the texts of the whiteboards its meeting's notes show, by board id.
struct AskArgs {
    std::string meeting_id;
    std::string question;
    OptionalBoards boards;
};
// Ties the argument keys to the fields: boards arrives as "lousas", so renaming a field here
// leaves the interface's calls working, while changing a key breaks them.
constexpr auto describe(json::Tag<AskArgs>) {
    return lib::arguments<AskArgs>(json::required("meetingId", &AskArgs::meeting_id),
                                   json::required("question", &AskArgs::question),
                                   json::optional("lousas", &AskArgs::boards));
}

awaitable<agents::AgentResult<domain::ChatMessage>> ask_meeting(lib::AppHandle app, AskArgs args) {
    copilot::Boards boards;
    // An absent map is the same as an empty one. The id is a const map key and has to be copied,
    // while the text can be moved.
    if (args.boards)
        for (auto& [id, text] : *args.boards) boards.emplace(id, std::move(text));
    auto answer =
        co_await run(std::move(app), std::move(args.meeting_id), std::move(args.question), std::move(boards));
    // One log line covers a failure of any step of run; the error itself goes on to the caller
    // unchanged.
    if (!answer) log::warn("ask", "pergunta sobre a reunião falhou", {{"error", answer.error().message()}});
    co_return answer;
}

// The store is held by reference and must outlive the coroutine; meeting_id is a copy, because the
// lambda reads it from the frame while the work runs elsewhere.
awaitable<agents::AgentResult<std::vector<domain::ChatMessage>>> list_messages(storage::Store& store,
                                                                                std::string meeting_id) {
    auto thread = co_await lib::run_blocking([&] { return store.list_messages(meeting_id); });
    if (thread) co_return std::move(*thread);
    log::warn("ask", "não deu para ler a conversa", {{"error", storage::text(thread.error())}});
    co_return agents::AgentError(thread.error());
}

awaitable<agents::AgentResult<std::uint64_t>> clear_messages(storage::Store& store, std::string meeting_id) {
    auto removed = co_await lib::run_blocking([&] { return store.clear_messages(meeting_id); });
    // Tests the result, not the number in it: a count of 0 is still a success.
    if (removed) co_return *removed;
    log::warn("ask", "não deu para limpar a conversa", {{"error", storage::text(removed.error())}});
    co_return agents::AgentError(removed.error());
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&ask_meeting>("ask_meeting", async, lib::Area::NotebookAndChat));
    // The key list names the plain meeting_id argument. The ask_meeting row gives none, as its
    // keys come from describe.
    rows.add(command<&list_messages>("list_messages", async, lib::Area::NotebookAndChat, {"meetingId"}));
    rows.add(command<&clear_messages>("clear_messages", async, lib::Area::NotebookAndChat, {"meetingId"}));
    // Rows for the events that run emits.
    rows.add_event(lib::event_row(ask_phase));
    rows.add_event(lib::event_row(ask_delta));
    rows.add_event(lib::event_row(ask_done));
    rows.add_event(lib::event_row(ask_failed));
}

} // namespace zel::ask
