// Command bodies of links: `open_link` and `open_manual_download`.
#include "links/commands.hpp"

#include "auth/browser.hpp"
#include "config/app_config.hpp"
#include "lib/command.hpp"
#include "lib/web_url.hpp"
#include "viewer/open_outside.hpp"

namespace zel::links {

namespace {

// The operating-system word of this build in the download address.
constexpr std::string_view platform_word = "linux";

using Done = lib::Outcome<void>;

// An absolute URL of an accepted scheme, opened in the system's default handler;
// "parametro_invalido" otherwise, the opener's code when the system fails to open it.
Done open_link(lib::AppHandle app, std::string text) {
    auto url = lib::parse_web_url(text);
    if (!url) return lib::fail("parametro_invalido");
    auto opened = viewer::open_outside(app, *url);
    // By hand: the viewer's error answers its own code as this command's.
    if (!opened) return lib::fail(std::string(opened.error().code()));
    return {};
}

// The opener's error text when the system fails.
Done open_manual_download(lib::AppHandle app) {
    if (std::error_code ec = auth::open_browser(app, manual_download_url())) return lib::fail(ec.message());
    return {};
}

} // namespace

std::string manual_download_url() {
    return config::app_config().backend_url + "/baixar/" + std::string(platform_word);
}

void add_commands(lib::CommandRows& rows) {
    using lib::command;
    using lib::immediate;
    rows.add(command<&open_link>("open_link", immediate, lib::Area::Shell, {"url"}));
    rows.add(command<&open_manual_download>("open_manual_download", immediate, lib::Area::Shell));
}

} // namespace zel::links
