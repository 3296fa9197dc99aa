#pragma once
// Command bodies of the call prompts: the call going on without a recording, the pending
// still-going question and its answer.
#include "call/comeco.hpp"
#include "call/fim.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>

namespace zel::call {

void add_commands(lib::CommandRows& rows);

// The announced call, or null.
boost::asio::awaitable<lib::Outcome<std::optional<comeco::Call>>> ongoing_call(comeco::CallsSoltas& calls);
// The pending question, or null.
boost::asio::awaitable<lib::Outcome<std::optional<fim::Pergunta>>> recording_question(fim::FimDaCall& fim);
// Always null: an answer to a question no longer pending is ignored.
boost::asio::awaitable<lib::Outcome<void>> recording_question_answer(lib::AppHandle app, std::uint64_t id, bool keep);

} // namespace zel::call
