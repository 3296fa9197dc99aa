/*
 * Reads an attendee from either of two JSON shapes and writes it back in one. A bare string and an
 * object both end as a name with an optional email, and input that fits neither gives the same
 * mismatch error whichever detail failed. The UTF-8 helpers serve one decision in the reader:
 * whether a name is so empty that the email should stand in for it.
 */
#include "domain/records.hpp"

#include "domain/json/strict.hpp"

namespace zel::domain {

namespace {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
           c == 0x3000;
}

// True when the text holds nothing but white space (Unicode's definition). A byte that does not
// start a valid UTF-8 sequence counts as a visible character.
bool is_blank(std::string_view text) {
    // Empty text skips the loop and counts as blank. For the bytes C2 A0 the lead gives 2, and (2
    // << 6) | 0x20 is 0xa0, a no-break space, so the scan goes on.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = 0;
        std::size_t len = 0;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xe0) == 0xc0) {
            c = b & 0x1f;
            len = 2;
        } else if ((b & 0xf0) == 0xe0) {
            c = b & 0x0f;
            len = 3;
        } else if ((b & 0xf8) == 0xf0) {
            c = b & 0x07;
            len = 4;
        } else {
            return false;
        }
        // Must come before the loop below, which reads up to text[i + len - 1] with no bounds
        // check of its own.
        if (i + len > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < len; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xc0) != 0x80) {
                return false;
            }
            c = (c << 6) | (cont & 0x3f);
        }
        if (!is_unicode_space(c)) {
            return false;
        }
        i += len;
    }
    return true;
}

} // namespace

json::Result<Attendee> read_json(json::Tag<Attendee>, const json::Value& value) {
    const auto mismatch = json::untagged_mismatch("Raw");
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        Attendee out{text, std::nullopt};
        // An '@' anywhere makes the string both name and email.
        if (text.find('@') != std::string::npos) {
            out.email = text;
        }
        return out;
    }
    if (!value.is_object()) {
        return mismatch;
    }
    Attendee out;
    bool seen_name = false;
    bool seen_email = false;
    for (const auto& [key, item] : value.get_ref<const json::Value::object_t&>()) {
        if (key == "name") {
            // A repeated key is refused instead of letting the last one win; keys other than these
            // two are skipped.
            if (seen_name || !item.is_string()) {
                return mismatch;
            }
            seen_name = true;
            out.name = item.get_ref<const std::string&>();
        } else if (key == "email") {
            if (seen_email || !(item.is_string() || item.is_null())) {
                return mismatch;
            }
            seen_email = true;
            if (item.is_string()) {
                out.email = item.get_ref<const std::string&>();
            }
        }
    }
    // Waits for the whole object, as the keys may come in either order. A missing name is still
    // empty here, so an object with only an email takes it as its name too.
    if (out.email && is_blank(out.name)) {
        out.name = *out.email;
    }
    return out;
}

json::Value write_json(const Attendee& attendee) {
    json::Value out = json::Value::object();
    out["name"] = attendee.name;
    out["email"] = attendee.email ? json::Value(*attendee.email) : json::Value(nullptr);
    return out;
}

} // namespace zel::domain
