/*
 * Keeps a meeting's guests, their images and its attendance in the database, where each call names
 * the meeting it works on. A guest is added first, may then be given an image, and leaves either
 * by plain removal or by being absorbed into a person, who takes over the guest's voice match and
 * presence.
 */
#pragma once
// The people of one meeting who are not in the workspace mirror, and the meeting's
// attendance.
#include "storage/database.hpp"
#include "storage/meeting_records.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zel::storage {

// Virtual inheritance lets a class that joins several such bases share one Database.
class Guests : public virtual Database {
public:
    Result<std::vector<domain::Person>> meeting_guests(const std::string& meeting_id);
    Result<void> add_meeting_guest(const std::string& meeting_id, const std::string& guest_id,
                                   const std::string& name, const std::optional<std::string>& email,
                                   domain::Side side);
    Result<void> set_guest_image(const std::string& meeting_id, const std::string& guest_id,
                                 const std::string& image);
    Result<void> remove_meeting_guest(const std::string& meeting_id, const std::string& guest_id);
    Result<void> set_attendance(const std::string& meeting_id, const std::vector<std::string>& person_ids);
    Result<void> absorb_guest(const std::string& meeting_id, const std::string& guest_id,
                              const std::string& person_id, const std::string& person_name);

protected:
    Guests() = default;
};

} // namespace zel::storage
