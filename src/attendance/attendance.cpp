/*
 * Works out who took part in a meeting by joining its project's active people, its guests, its
 * present list and its invitation. The order matters: guests that match a project person are
 * absorbed in the store first, and only then are the meeting and the remaining guests read.
 * Building the list therefore also writes to the store.
 */
#include "attendance/attendance.hpp"

#include "domain/json/strict.hpp"
#include "lib/trim.hpp"
#include "storage/store.hpp"

#include <algorithm>
#include <unordered_set>

namespace zel::attendance {

// The person is written flat, so `present` and `guest` sit beside `id` and `name`, not around a
// nested object.
json::Value write_json(const Presence& presence) {
    json::Value out = json::to_value(presence.person);
    out["present"] = presence.present;
    out["guest"] = presence.guest;
    return out;
}

std::string comparable_email(std::string_view email) { return lib::lower(lib::trim(email)); }

namespace {

std::string email_of(const domain::Person& p) { return p.email ? comparable_email(*p.email) : std::string(); }

bool listed(const std::optional<std::vector<std::string>>& present, const std::string& id) {
    return std::find(present->begin(), present->end(), id) != present->end();
}

} // namespace

storage::Result<std::vector<Presence>> of(storage::Store& store, const std::string& meeting_id) {
    // 1. The project's active people.
    ZEL_TRY(auto project, store.meeting_project(meeting_id));
    std::vector<domain::Person> people;
    if (project)
        for (const auto& p : project->people)
            if (p.active) people.push_back(p);

    // 2. Guests that are project people are folded into them.
    if (!people.empty()) {
        ZEL_TRY(auto guests, store.meeting_guests(meeting_id));
        for (const auto& guest : guests) {
            auto email = email_of(guest);
            if (email.empty()) continue;
            auto same = std::find_if(people.begin(), people.end(), [&](const domain::Person& p) {
                auto theirs = email_of(p);
                return !theirs.empty() && theirs == email;
            });
            // Only active people were collected, so a guest with an inactive person's e-mail stays
            // a guest.
            if (same == people.end()) continue;
            ZEL_CHECK(store.absorb_guest(meeting_id, guest.id, same->id, same->name));
        }
    }

    // 3. The meeting, read after the absorptions changed its present list.
    ZEL_TRY(auto meeting, store.get_meeting(meeting_id));
    if (!meeting) return std::vector<Presence>();
    const auto& present = meeting->present_people;

    // 4. The invitation's e-mails.
    std::unordered_set<std::string> invited;
    for (const auto& a : meeting->attendees) {
        if (!a.email) continue;
        auto email = comparable_email(*a.email);
        if (!email.empty()) invited.insert(std::move(email));
    }

    // 5. The project's people.
    std::vector<Presence> out;
    for (auto& p : people) {
        bool here = false;
        // A recorded present list decides alone, even when empty (nobody is here). Without one, an
        // invitation with no e-mails counts everybody as here; otherwise only people with an
        // invited e-mail are. Example: three people, no list and one matching e-mail give one
        // present and two absent.
        if (present) here = listed(present, p.id);
        else if (invited.empty()) here = true;
        else here = invited.count(email_of(p)) > 0 && !email_of(p).empty();
        out.push_back(Presence{std::move(p), here, false});
    }

    // 6. The guests, absorbed ones gone.
    ZEL_TRY(auto guests, store.meeting_guests(meeting_id));
    for (auto& g : guests) {
        // Guests get no invitation check: without a present list they count as here.
        bool here = !present || listed(present, g.id);
        out.push_back(Presence{std::move(g), here, true});
    }
    return out;
}

} // namespace zel::attendance
