/*
 * Filters addresses by scheme, host and credentials, then passes the accepted ones to the system's
 * default handler. `open_outside` repeats the `opens_outside` test itself, so callers may pass an
 * address they have not checked.
 */
#include "viewer/open_outside.hpp"

#include "auth/browser.hpp"
#include "lib/log.hpp"

#include <array>
#include <string_view>

namespace zel::viewer {

namespace {

constexpr std::array<std::string_view, 9> hostless_schemes{
    "mailto", "msteams", "ms-word", "onenote", "ms-excel", "ms-visio", "ms-access", "ms-project", "ms-powerpoint",
};

} // namespace

bool opens_outside(const lib::WebUrl& url) {
    // Comes first so that it covers every scheme, the hostless ones included.
    if (url.has_credentials()) return false;
    if (url.scheme == "http" || url.scheme == "https") return url.has_host();
    for (auto scheme : hostless_schemes)
        if (url.scheme == scheme) return true;
    return false;
}

zel::Result<void, ViewerError> open_outside(const lib::AppHandle& app, const lib::WebUrl& url) {
    if (!opens_outside(url)) return ViewerError{ViewerError::Kind::AddressRefused, {}};
    // A non-zero error code means failure; its text goes both to the log and into the returned
    // error.
    if (std::error_code ec = auth::open_browser(app, url.href)) {
        log::warn("visualizador", "não deu para abrir o link fora do app",
                  {{"error", ec.message()}, {"esquema", url.scheme}});
        return ViewerError{ViewerError::Kind::OpenFailed, ec.message()};
    }
    return {};
}

} // namespace zel::viewer
