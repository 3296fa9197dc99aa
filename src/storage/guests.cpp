// Guests of a meeting (people outside the workspace mirror) and the list of people
// marked present.
#include "storage/guests.hpp"

#include "domain/json/strict.hpp"
#include "lib/text_caps.hpp"

#include <algorithm>

namespace zel::storage {

// Guests come back in rowid order, and the text() indexes below follow the order of the SELECT
// list, so the two must change together.
Result<std::vector<domain::Person>> Guests::meeting_guests(const std::string& meeting_id) {
    return read([&](Conn& c) {
        auto st = c.query("SELECT id, name, side, email, image FROM meeting_guests WHERE meeting_id = ?1 ORDER BY rowid",
                          meeting_id);
        std::vector<domain::Person> guests;
        while (st.step()) {
            domain::Person p;
            p.id = st.text(0);
            p.name = st.text(1);
            p.side = domain::side_from_column(st.text_view(2));
            p.email = st.opt_text(3);
            p.image = st.opt_text(4);
            // Not read from a column: every guest counts as active.
            p.active = true;
            guests.push_back(std::move(p));
        }
        return guests;
    });
}

// The name is capped at max_title_chars before it is stored. When the insert replaces an existing
// row, SQLite deletes the old one first, so an image set earlier is lost, as image is not in the
// column list.
Result<void> Guests::add_meeting_guest(const std::string& meeting_id, const std::string& guest_id,
                                      const std::string& name, const std::optional<std::string>& email,
                                      domain::Side side) {
    return with_conn([&](Conn& c) {
        c.run("INSERT OR REPLACE INTO meeting_guests (meeting_id, id, name, side, email) VALUES (?1, ?2, ?3, ?4, ?5)",
              meeting_id, guest_id, lib::capped(name, lib::max_title_chars, "name"), domain::to_text(side), email);
    });
}

// The row count is ignored here, so a guest that is not found changes nothing and still gives
// success, unlike set_attendance.
Result<void> Guests::set_guest_image(const std::string& meeting_id, const std::string& guest_id,
                                    const std::string& image) {
    return with_conn([&](Conn& c) {
        c.run("UPDATE meeting_guests SET image = ?3 WHERE meeting_id = ?1 AND id = ?2", meeting_id, guest_id, image);
    });
}

// One transaction covers both deletes, so no speaker row can outlive its guest if the second one
// fails.
Result<void> Guests::remove_meeting_guest(const std::string& meeting_id, const std::string& guest_id) {
    return transaction([&](Conn& c) {
        c.run("DELETE FROM meeting_guests WHERE meeting_id = ?1 AND id = ?2", meeting_id, guest_id);
        c.run("DELETE FROM meeting_speakers WHERE meeting_id = ?1 AND person_id = ?2", meeting_id, guest_id);
    });
}

// Replaces the whole list rather than adding to it; an empty vector stores an empty list.
Result<void> Guests::set_attendance(const std::string& meeting_id, const std::vector<std::string>& person_ids) {
    return with_conn([&](Conn& c) -> Result<void> {
        // A list that cannot be written fails the call; nothing is stored in its place.
        const std::string present = json::to_text(person_ids);
        // SQLite counts matched rows even when the value stays the same, so zero means that no
        // meeting has this id.
        if (c.run("UPDATE meetings SET present_people = ?2 WHERE id = ?1", meeting_id, present) == 0) {
            return StorageError::NotFound;
        }
        return {};
    });
}

Result<void> Guests::absorb_guest(const std::string& meeting_id, const std::string& guest_id,
                                 const std::string& person_id, const std::string& person_name) {
    return transaction([&](Conn& c) {
        // The person's own voice match wins over the guest's.
        if (c.exists("SELECT 1 FROM meeting_speakers WHERE meeting_id = ?1 AND person_id = ?2", meeting_id,
                     person_id)) {
            c.run("DELETE FROM meeting_speakers WHERE meeting_id = ?1 AND person_id = ?2", meeting_id, guest_id);
        } else {
            // Hands the guest's voice match to the person under the person's name; it touches no
            // row when the guest had none.
            c.run("UPDATE meeting_speakers SET person_id = ?3, name = ?4 WHERE meeting_id = ?1 AND person_id = ?2",
                  meeting_id, guest_id, person_id, person_name);
        }

        // Stays empty when the meeting is missing, the column is NULL or its text does not parse;
        // the stored value is then left as it is.
        std::optional<std::vector<std::string>> present;
        {
            auto st = c.query("SELECT present_people FROM meetings WHERE id = ?1", meeting_id);
            if (st.step()) {
                if (auto text = st.opt_text(0)) {
                    if (auto ids = json::from_text<std::vector<std::string>>(*text)) present = std::move(*ids);
                }
            }
        }
        // Presence passes on only if the guest had it. With guest g and person p, [g, q] becomes
        // [q, p], while [g, p] becomes [p], so p is not listed twice.
        if (present && std::find(present->begin(), present->end(), guest_id) != present->end()) {
            std::erase(*present, guest_id);
            if (std::find(present->begin(), present->end(), person_id) == present->end()) {
                present->push_back(person_id);
            }
            c.run("UPDATE meetings SET present_people = ?2 WHERE id = ?1", meeting_id, json::to_text(*present));
        }

        c.run("DELETE FROM meeting_guests WHERE meeting_id = ?1 AND id = ?2", meeting_id, guest_id);
    });
}

} // namespace zel::storage
