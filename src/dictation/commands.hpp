#pragma once
// The two commands of chat dictation. Failures after a successful start never reach the
// command: they end the dictation with a "chat:dictation" event of kind "error" (or "end").
#include "dictation/dictation.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace zel::storage {
class Store;
}

namespace zel::dictation {

void add_commands(lib::CommandRows& rows);

// Starts a dictation in `lang` (the interface language). Codes: "dictation_busy", "auth",
// "network", "dictation_unavailable", "dictation_forbidden", "dictation_failed", and the
// microphone's ("no_input", "open", …).
boost::asio::awaitable<lib::Outcome<void>> start(lib::AppHandle app, Dictation& dictation, storage::Store& store,
                                                   std::string lang);

// Stops the microphone and asks the service to finish; the dictation stays open until the
// service has closed. Does nothing when no dictation is open.
lib::Outcome<void> stop(Dictation& dictation);

} // namespace zel::dictation
