#pragma once
// Command bodies of meeting types: the mirror, its edits and the classification of a meeting.
#include "lib/commands.hpp"

namespace zel::commands::meeting_types {

boost::asio::awaitable<lib::Answer> list_meeting_types(lib::Args args);
boost::asio::awaitable<lib::Answer> sync_meeting_types(lib::Args args);
boost::asio::awaitable<lib::Answer> create_meeting_type(lib::Args args);
boost::asio::awaitable<lib::Answer> update_meeting_type(lib::Args args);
boost::asio::awaitable<lib::Answer> delete_meeting_type(lib::Args args);
boost::asio::awaitable<lib::Answer> set_meeting_type(lib::Args args);

} // namespace zel::commands::meeting_types
