#pragma once
// Random version 4 UUIDs in their 36-character lower-case hyphenated form, from the
// cryptographically secure source.
#include <string>

namespace zel::lib {

std::string new_uuid();

} // namespace zel::lib
