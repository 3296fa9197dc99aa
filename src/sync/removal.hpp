#pragma once
// Removing meetings: the server's synced copy of one meeting, and meetings on this machine
// (with the recording or note watch on them ended first, and the interface told).
#include "lib/app_handle.hpp"
#include "storage/error.hpp"
#include "sync/requests.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zel::sync {

// Deletes the server's copy of the meeting (DELETE /meetings/sync?id=…) and, when the server
// accepted, its upload-queue row. The local meeting is not touched.
boost::asio::awaitable<TextResult<void>> delete_remote_copy(lib::AppHandle app, std::string meeting_id);
// The same DELETE, telling a server that holds no copy of the meeting (404) apart from the
// other failures: true when a copy was deleted, false when the server had none.
boost::asio::awaitable<TextResult<bool>> delete_remote_copy_if_held(lib::AppHandle app, std::string meeting_id);

// Removes the meetings from this machine with their child rows and queue rows; emits
// "meetings:deleted" for each and "meetings:changed" once. The number the store removed
// (0 for an empty list or when the deletion failed). Blocking: call it off the async workers.
std::uint64_t delete_local_all(const lib::AppHandle& app, const std::vector<std::string>& ids);
// The same, for callers that must tell a failed deletion from none: the store's failure
// (logged) instead of 0.
storage::Result<std::uint64_t> remove_local(const lib::AppHandle& app, const std::vector<std::string>& ids);
std::uint64_t delete_local(const lib::AppHandle& app, const std::string& id);

} // namespace zel::sync
