#pragma once
// The notebook's rules above the store: how names and titles are cleaned, and the event a
// change of the tree sends.
#include "lib/app_handle.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace zel::notebook {

// The most characters (Unicode scalar values) a folder name or a note title keeps.
inline constexpr std::size_t MAX_NAME_CHARS = 300;

// White space (Unicode White_Space) removed at both ends, then the first 300 characters
// kept, then white space at the cut removed too. May be empty.
std::string clean_name(std::string_view text);

// Sends "notebook:changed" (payload null) to every window; a failed send is ignored.
void notify_changed(const lib::AppHandle& app);

} // namespace zel::notebook
