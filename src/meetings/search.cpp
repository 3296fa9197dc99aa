/*
 * Answers meeting searches and project statistics from the local store. Requests that cannot match
 * anything are answered at once; the others run as blocking store calls, and `answered` turns
 * their result into the command's outcome. `store` is held by reference across the suspension, so
 * it must outlive the coroutine.
 */
#include "meetings/search.hpp"

#include "meetings/common.hpp"
#include "lib/runtime.hpp"
#include "storage/meeting_rows.hpp"
#include "storage/store.hpp"

namespace zel::meetings {

using boost::asio::awaitable;

std::uint32_t search_limit(std::optional<std::uint32_t> limit) { return bounded_limit(limit, 12); }

awaitable<lib::Outcome<std::vector<storage::MeetingHit>>> search_meetings(storage::Store& store, std::string query,
                                                                          std::optional<std::uint32_t> limit) {
    const auto size = search_limit(limit);
    // A query without words is a success with no hits, not an error, and never reaches the store.
    if (storage::query_words(query).empty()) co_return std::vector<storage::MeetingHit>{};
    auto hits = co_await lib::run_blocking([&] { return store.search_meetings(query, size); });
    co_return answered("search_meetings", std::move(hits));
}

awaitable<lib::Outcome<storage::ProjectStats>> project_stats(storage::Store& store,
                                                            std::vector<std::string> project_ids) {
    // No projects gives default statistics without a store call.
    if (project_ids.empty()) co_return storage::ProjectStats{};
    auto stats = co_await lib::run_blocking([&] { return store.project_stats(project_ids); });
    co_return answered("project_stats", std::move(stats));
}

} // namespace zel::meetings
