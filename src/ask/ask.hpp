#pragma once
// Questions about one meeting: the question is stored, sent with the meeting's material to the
// agent route "/meetings/ask", the streamed answer relayed as "ask:phase" / "ask:delta", and the
// whole answer stored and sent as "ask:done". The thread lives in the store (`meeting_messages`).
#include "agents/agents.hpp"
#include "copilot/texts.hpp"
#include "domain/records.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace zel::ask {

// The questions being answered right now (their message ids). A question still being answered
// is not yet part of the conversation: another question asked meanwhile (another window) leaves
// it out of its history, as it leaves out every message stored after itself.
class Asking {
public:
    // Stores the question (through `append`) and marks it as being answered, in one step.
    template <class Append>
    auto begin(Append append) {
        std::lock_guard lock(mutex_);
        auto id = append();
        if (id) ids_.insert(*id);
        return id;
    }
    void end(std::int64_t id);
    bool asking(std::int64_t id) const;

private:
    mutable std::mutex mutex_;
    std::set<std::int64_t> ids_;
};

// The whole question: stores it, streams the answer and stores it. Fails with the store's code
// (the question not stored, or the answer), the client's codes, "ai_interrupted", the agent's
// code after "ask:failed", or "ai_bad_stream" / "ai_empty_answer" for an answer without text.
boost::asio::awaitable<agents::AgentResult<domain::ChatMessage>> run(lib::AppHandle app, std::string meeting_id,
                                                                     std::string question,
                                                                     copilot::Boards boards);

// The request body for the question stored as message `question_id`: the question, the 12
// newest messages stored before it (questions still being answered left out), the notes
// (private cleaned; shared with its whiteboards' texts, cleaned; enhanced as stored), the
// transcript, and the context with the copilot's last 80 alerts. Fails only with `Storage`.
agents::AgentResult<lib::Json> request_body(lib::AppHandle app, const std::string& meeting_id,
                                            const std::string& question, const copilot::Boards& boards,
                                            std::int64_t question_id);

// One copilot alert line: "- [moment] (kind) text — resposta: answer", voice marks named.
std::string alert_line(const domain::Tip& tip, const copilot::Names& names);

} // namespace zel::ask
