#pragma once
// Note enhancement: the AI rewrites a meeting's shared note and transcript into enhanced
// notes, streamed to the interface as events, stored here and put into the meeting's live room
// so the other participants receive them.
#include "agents/agents.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace zel::enhance {

// One run: the material, the stream of "/meetings/enhance" relayed as "enhance:phase" and
// "enhance:delta", the room (a failed upload keeps the local time), the store, "enhance:done".
// Fails with "enhance_empty" when the shared note and the transcript are both blank, the AI's
// code after "enhance:failed", "ai_bad_stream" / "ai_empty_answer" for an answer without text,
// or the client's and the store's codes.
boost::asio::awaitable<agents::AgentResult<void>> run(lib::AppHandle app, std::string meeting_id);

} // namespace zel::enhance
