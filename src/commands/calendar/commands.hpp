#pragma once
// Command body of the calendar.
#include "lib/commands.hpp"

namespace zel::commands::calendar {

boost::asio::awaitable<lib::Answer> list_upcoming_meetings(lib::Args args);

} // namespace zel::commands::calendar
