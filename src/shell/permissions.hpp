#pragma once
// Which windows may call which of the shell's built-in commands ("plugin:<service>|<command>").
#include <string_view>

namespace zel::shell {

// Whether the window labelled `window_label`, showing a page of the embedded interface, may
// call the built-in command `full_name`. Names without a row are refused.
bool builtin_allowed(std::string_view full_name, std::string_view window_label);

} // namespace zel::shell
