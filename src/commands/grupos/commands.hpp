#pragma once
// Command bodies of meeting groups and of the server's meeting lists: reads, edits, the
// local marks of server lists and the import of a server meeting.
#include "lib/commands.hpp"

#include <optional>
#include <string>

namespace zel::storage {
class Store;
}

namespace zel::commands::grupos {

// Writes into every meeting of the reply's `meetings` the key "localId": the id of its local
// copy (by live room first, then by id), or null. Never fails.
void marcar_locais(storage::Store& store, lib::Json& reply);

// Re-reads the groups of the project (absent: the general groups) into the mirror, then
// emits "meetings:changed". Never fails.
boost::asio::awaitable<void> reespelhar(lib::AppHandle app, std::optional<std::string> project);

boost::asio::awaitable<lib::Answer> group_meetings(lib::Args args);
boost::asio::awaitable<lib::Answer> project_meetings(lib::Args args);
boost::asio::awaitable<lib::Answer> unfiled_meetings(lib::Args args);
boost::asio::awaitable<lib::Answer> fetch_meeting(lib::Args args);
boost::asio::awaitable<lib::Answer> sync_groups(lib::Args args);
boost::asio::awaitable<lib::Answer> get_group(lib::Args args);
boost::asio::awaitable<lib::Answer> list_groups(lib::Args args);
boost::asio::awaitable<lib::Answer> create_group(lib::Args args);
boost::asio::awaitable<lib::Answer> update_group(lib::Args args);
boost::asio::awaitable<lib::Answer> delete_group(lib::Args args);
boost::asio::awaitable<lib::Answer> add_group_members(lib::Args args);
boost::asio::awaitable<lib::Answer> remove_group_member(lib::Args args);
boost::asio::awaitable<lib::Answer> import_meeting(lib::Args args);

} // namespace zel::commands::grupos
