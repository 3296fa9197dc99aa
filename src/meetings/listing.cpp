/*
 * Answers the catalogue's read commands from the local store. Each coroutine makes one store read
 * through `lib::run_blocking`, then passes the result to `answered` under its own command name to
 * form the outcome. The store is borrowed, so it must outlive the awaited read.
 */
#include "meetings/listing.hpp"

#include "meetings/common.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"

namespace zel::meetings {

using boost::asio::awaitable;

// None gives 10, 0 gives 1 and 500 gives 200.
std::uint32_t list_limit(std::optional<std::uint32_t> limit) { return bounded_limit(limit, 10); }

awaitable<lib::Outcome<storage::MeetingPage>> list_meetings(storage::Store& store,
                                                           std::optional<storage::MeetingCursor> cursor,
                                                           std::optional<storage::MeetingFilter> filter,
                                                           std::optional<std::uint32_t> limit) {
    const auto effective = filter.value_or(storage::MeetingFilter{});
    const auto size = list_limit(limit);
    // The lambda borrows the cursor, filter and size from the coroutine frame, which stays
    // suspended until the read ends.
    auto page = co_await lib::run_blocking([&] { return store.list_meetings(cursor, effective, size); });
    co_return answered("list_meetings", std::move(page));
}

awaitable<lib::Outcome<std::optional<domain::Meeting>>> get_meeting(storage::Store& store, std::string id) {
    auto meeting = co_await lib::run_blocking([&] { return store.get_meeting(id); });
    // A failed read is an error; an id that matches no meeting is a success holding an empty
    // optional.
    co_return answered("get_meeting", std::move(meeting));
}

awaitable<lib::Outcome<std::optional<domain::Meeting>>> find_meeting_by_event(storage::Store& store,
                                                                             std::string event_id) {
    // The event id is passed as given, whereas `join_live_meeting` drops an empty one before this
    // lookup.
    auto meeting = co_await lib::run_blocking([&] { return store.meeting_by_event(event_id); });
    co_return answered("find_meeting_by_event", std::move(meeting));
}

awaitable<lib::Outcome<std::vector<domain::Project>>> list_projects(storage::Store& store) {
    auto projects = co_await lib::run_blocking([&] { return store.list_projects(); });
    co_return answered("list_projects", std::move(projects));
}

awaitable<lib::Outcome<storage::MeetingCounts>> meeting_counts(storage::Store& store) {
    auto counts = co_await lib::run_blocking([&] { return store.meeting_counts(); });
    co_return answered("meeting_counts", std::move(counts));
}

} // namespace zel::meetings
