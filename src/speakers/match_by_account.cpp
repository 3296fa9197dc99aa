// Matching a voice to the account the room named: an attendee with that e-mail, or a new
// guest, once per (meeting, label) in a run.
#include "speakers/speakers.hpp"

#include "attendance/attendance.hpp"
#include "auth/session.hpp"
#include "directory/directory.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/uuid.hpp"
#include "meetings/base/common.hpp"
#include "meetings/base/events.hpp"
#include "storage/store.hpp"

#include <mutex>
#include <set>
#include <utility>

namespace zel::speakers {

namespace {

using boost::asio::awaitable;

// The (meeting, label) pairs whose matching was started in this run.
struct StartedMatches {
    std::mutex mutex;
    std::set<std::pair<std::string, std::string>> pairs;
};

void log_failure(storage::StorageError error) {
    log::warn("falantes", "não deu para casar a voz pela conta", {{"error", storage::text(error)}});
}

// Steps 1-3: the decision on what the store holds now (blocking).
storage::Result<Decision> decide_now(storage::Store& store, const std::string& meeting_id, const std::string& label,
                                     const std::string& email) {
    ZEL_TRY(auto matches, store.speaker_matches(meeting_id));
    ZEL_TRY(auto attendees, attendance::of(store, meeting_id));
    std::vector<domain::Person> people;
    people.reserve(attendees.size());
    for (auto& a : attendees) people.push_back(std::move(a.person));
    return decide(label, email, matches, people);
}

awaitable<void> match_voice(lib::AppHandle app, std::string meeting_id, std::string label, std::string email,
                            std::string name) {
    auto store = app.try_state<storage::Store>();
    if (!store) co_return;
    // 1-4.
    auto decided = co_await lib::run_blocking([&] { return decide_now(*store, meeting_id, label, email); });
    // By hand: a failure ends the matching with a log line; there is nothing to answer.
    if (!decided) co_return log_failure(decided.error());
    std::string person_id;
    std::string person_name;
    switch (decided->kind) {
    case Decision::Kind::Keep: co_return;
    // 5. The account becomes a guest of the meeting.
    case Decision::Kind::Guest: {
        person_id = lib::new_uuid();
        person_name = name;
        const auto side = auth::is_allowed_domain(email) ? domain::Side::Internal : domain::Side::Client;
        auto added = co_await lib::run_blocking(
            [&] { return store->add_meeting_guest(meeting_id, person_id, person_name, email, side); });
        // By hand: a failure ends the matching with a log line; there is nothing to answer.
        if (!added) co_return log_failure(added.error());
        if (auto image = co_await directory::image_of(app, email)) {
            co_await lib::run_blocking([&] { (void)store->set_guest_image(meeting_id, person_id, *image); });
        }
        break;
    }
    // 6.
    case Decision::Kind::Person:
        person_id = decided->id;
        person_name = decided->name;
        break;
    }
    // 7-8.
    auto matched =
        co_await lib::run_blocking([&] { return store->match_speaker(meeting_id, person_id, person_name, label); });
    // By hand: a failure ends the matching with a log line; there is nothing to answer.
    if (!matched) co_return log_failure(matched.error());
    lib::emit(app, meetings::meeting_voices, meeting_id);
    meetings::notify_changed(app);
}

} // namespace

void match_by_account(const lib::AppHandle& app, const std::string& meeting_id, const std::string& label,
                      const std::string& email, const std::optional<std::string>& name) {
    // 1.
    auto started = app.states().emplace<StartedMatches>();
    {
        std::lock_guard lock(started->mutex);
        if (!started->pairs.emplace(meeting_id, label).second) return;
    }
    // 2.
    app.spawn(match_voice(app, meeting_id, label, email, name.value_or(label)));
}

} // namespace zel::speakers
