/*
 * Opens addresses outside the application. A link from the interface must first parse as an
 * accepted URL before it reaches the opener, while the download address is built here from the
 * configured backend.
 */
#include "commands/links/commands.hpp"

#include "auth/browser.hpp"
#include "config/app_config.hpp"
#include "lib/web_url.hpp"
#include "visualizador/abrir_fora.hpp"

#include <nlohmann/json.hpp>

namespace zel::commands::links {

namespace {
// The operating-system word of this build in the download address.
constexpr std::string_view platform_word = "linux";
} // namespace

lib::Answer open_link(lib::Args& args) {
    const auto& text = args.get<std::string>("url");
    auto url = lib::parse_web_url(text);
    if (!url) return lib::fail("parametro_invalido");
    auto opened = visualizador::abrir_fora(*url);
    if (!opened) return lib::fail(std::string(opened.error().code()));
    return lib::ok();
}

std::string manual_download_url() {
    // Plain joining: a backend_url ending in a slash would give two slashes before "baixar".
    return config::app_config().backend_url + "/baixar/" + std::string(platform_word);
}

lib::Answer open_manual_download(lib::Args&) {
    // A non-zero error code converts to true, so this branch is the failure.
    if (std::error_code ec = auth::open_browser(manual_download_url())) return lib::fail(ec.message());
    return lib::ok();
}

} // namespace zel::commands::links
