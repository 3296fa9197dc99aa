#pragma once
// The backend's AI routes, for local runs of the whole program: each answers a short
// streamed agent answer (server-sent events) built from its request, a status first, then the
// text in several deltas a little apart, then "done".
//   POST /api/v1/meetings/ask       a Markdown answer that quotes the question (with a mermaid
//                                   diagram when the question asks for a diagram)
//   POST /api/v1/meetings/enhance   the shared note (`notes`, else the transcript's lines) as
//                                   headed Markdown
//   POST /api/v1/meetings/copilot   one "unanswered" tip citing the voice mark of the first new turn
//                                   that holds a "?", with its moment; else {"tips": [], "events": []}
//   POST /api/v1/meetings/recap     a sentence, then {"summary": "…", "pending": […]} in a fenced
//                                   block, one open item per line of `notes` (at most five)
//   POST /api/v1/chat               the message quoted, a line per search source that cites its
//                                   number ("[2]"), a line per document it read (its first line),
//                                   and, when the message holds "anotação", a `zel-anotacao`
//                                   block proposing a note in the folder "Projetos / Portal"
//   POST /__fake/chat/proposal      picks the note proposal the next chat answers end with:
//                                   {"acao", "id", "titulo", "pasta", "content"} (a block built of
//                                   them), or {"block": "…"} (that text as it is), or {} (none
//                                   again: back to the default)
//   POST /__fake/chat/hold          the next chat answer sends its head, then waits …; with
//                                   {"path": "/api/v1/meetings/ask"} (any route above) the next
//                                   answer of that route, which sends its "status" event first
//   POST /__fake/chat/release       … until this: the held answers stream at once ({"released": n});
//                                   with {"events": n} only their next n events go and they stay held
// Tests script their own replies instead (`FakeBackend::once` with `Reply::events` for a whole
// answer, `Reply::live_body` for one whose pieces the test sends as it goes).
#include "fake_backend.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace zel::fake {

// The events of an answer that streams `text` in pieces of about `piece` bytes (never cutting a
// character): a status "thinking", the deltas, and a "done" with empty text.
std::vector<nlohmann::ordered_json> answer_events(const std::string& text, std::size_t piece = 24);

// `gap`: the pause between two events of the default answers.
void install_ai_routes(FakeBackend& fake, std::chrono::milliseconds gap = std::chrono::milliseconds(60));

} // namespace zel::fake
