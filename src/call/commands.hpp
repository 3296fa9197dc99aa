#pragma once
// Command bodies of the call prompts: the call going on without a recording, the pending
// still-going question and its answer.
#include "call/start_watch.hpp"
#include "call/end_watch.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>

namespace zel::call {

void add_commands(lib::CommandRows& rows);

// The announced call, or null.
boost::asio::awaitable<lib::Outcome<std::optional<start_watch::Call>>> ongoing_call(start_watch::Announcement& calls);
// The pending question, or null.
boost::asio::awaitable<lib::Outcome<std::optional<end_watch::Question>>> recording_question(
    end_watch::EndWatch& end_watch);
// Always null: an answer to a question no longer pending is ignored.
boost::asio::awaitable<lib::Outcome<void>> recording_question_answer(lib::AppHandle app, std::uint64_t id, bool keep);

} // namespace zel::call
