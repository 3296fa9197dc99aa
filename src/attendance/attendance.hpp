#pragma once
// Who took part in a meeting: the active people of its project, then its guests, each with
// whether they count as present. Guests whose e-mail is a project person's are folded into
// that person in the store first, so nobody is listed twice.
#include "domain/records.hpp"
#include "storage/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::attendance {

struct Presence {
    static constexpr std::string_view ts_name = "Presence";
    static constexpr std::string_view ts_form =
        "{ id: string; side: \"internal\" | \"client\"; name: string; email: string | null; image: string | null; "
        "jobTitle: string | null; role: string | null; active: boolean; present: boolean; guest: boolean }";

    domain::Person person;
    bool present = false;
    bool guest = false;

    friend bool operator==(const Presence&, const Presence&) = default;
};

// The person's keys in their order, then `present` and `guest`.
zel::json::Value write_json(const Presence& presence);

// Blocking (store calls): run it off the asynchronous workers. A meeting that does not exist
// gives the empty list.
storage::Result<std::vector<Presence>> of(storage::Store& store, const std::string& meeting_id);

// An e-mail as people are compared: trimmed of white space and lower-cased.
std::string comparable_email(std::string_view email);

} // namespace zel::attendance
