#pragma once
// Which other processes hold the microphone now.
#include "domain/result.hpp"
#include "lib/app_handle.hpp"
#include <boost/system/result.hpp>

#include <set>
#include <string>

namespace zel::call {

// The process keys recording from a microphone at one instant (byte order, each once).
using Microphones = std::set<std::string>;

// Asks the sound system (blocking: run it on the pool for blocking work). Our own process is
// never in the set. The error text when the sound system cannot be asked.
zel::Result<Microphones, std::string> microphone_users(const lib::AppHandle& app);

} // namespace zel::call
