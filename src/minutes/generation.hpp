#pragma once
// Generating minutes with streamed progress.
#include "minutes/minutes.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace zel::minutes {

// POST /meetings/{id}/ata with {"templateId"}; each data line of the backend's stream goes
// out as "ata:geracao" as it arrives. Answers when the stream has closed (a refusal: its
// error and no event; a stream that broke, stalled past the idle limit or sent a frame over
// the cap: `Fetch`, the events already sent stay sent).
boost::asio::awaitable<MinutesResult<void>> generate(lib::AppHandle app, std::string meeting_id,
                                                     std::string template_id);

} // namespace zel::minutes
