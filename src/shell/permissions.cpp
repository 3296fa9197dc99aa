#include "shell/permissions.hpp"

#include "config/permissions.hpp"

namespace zel::shell {

// Our windows hold one webview each, labelled as the window; their pages are local.
bool builtin_allowed(std::string_view full_name, std::string_view window_label) {
    return config::access_authority()
        .check(full_name, window_label, window_label, config::Origin::local_page())
        .allowed;
}

} // namespace zel::shell
