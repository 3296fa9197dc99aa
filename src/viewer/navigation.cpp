/*
 * Sorts each address a viewer page navigates to into load, close, hand to the system or refuse.
 * `decide` parses the address, then tests the scheme and, for https, the host against the closing
 * host, the document's own host and the domain list. The Escape script ties in by navigating to
 * the closing address, which `decide` turns into a close.
 */
#include "viewer/navigation.hpp"

#include "config/app_config.hpp"
#include "viewer/open_outside.hpp"

#include <array>
#include <cstdlib>

namespace zel::viewer {

namespace {

// SharePoint (2), OneDrive and the Microsoft account (3), Entra sign-in (2), Microsoft and
// Microsoft 365 (3), Office for the web (3), Azure (1), and the authentication and Office
// content networks (4).
constexpr std::array<std::string_view, 18> built_in_domains{
    "sharepoint.com", "sharepointonline.com",                   //
    "onedrive.com", "1drv.ms", "live.com",                      //
    "microsoftonline.com", "microsoftonline-p.com",             //
    "microsoft.com", "microsoft365.com", "cloud.microsoft",     //
    "office.com", "office.net", "office365.com",                //
    "azure.com",                                                //
    "msauth.net", "msftauth.net", "msauthimages.net", "msocdn.com",
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

} // namespace

std::vector<std::string> allowed_domains() {
    std::vector<std::string> out(built_in_domains.begin(), built_in_domains.end());
    if (!config::development_build()) return out;
    const char* extra = std::getenv("ZEL_VIEWER_DOMAINS");
    std::string_view rest = extra ? extra : "";
    while (!rest.empty()) {
        auto comma = rest.find(',');
        // For the last item `comma` is npos and substr takes all that remains. Empty items are
        // dropped: "a.com,,B.com" adds "a.com" and "b.com".
        auto item = lower(rest.substr(0, comma));
        if (!item.empty()) out.push_back(std::move(item));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

bool domain_allowed(std::string_view host, const std::vector<std::string>& domains) {
    for (const auto& d : domains) {
        if (host == d) return true;
        // The character before the suffix must be a dot. For "sharepoint.com" (14 characters),
        // "x.sharepoint.com" has one at index 16 - 14 - 1 = 1 and matches; "mysharepoint.com" has
        // "y" there and does not. The size test keeps that index from wrapping below zero.
        if (host.size() > d.size() && host.ends_with(d) && host[host.size() - d.size() - 1] == '.') return true;
    }
    return false;
}

Decision decide(std::string_view address, std::string_view document_host,
                const std::vector<std::string>& domains) {
    Decision d;
    d.url = lib::parse_web_url(address);
    if (!d.url) {
        d.notify = true;
        return d;
    }
    const auto& scheme = d.url->scheme;
    if (scheme == "blob" || scheme == "about") {
        d.target = Target::Load;
    } else if (scheme == "https") {
        if (!d.url->has_host() || d.url->has_credentials()) {
            d.notify = true;
        } else if (*d.url->host == close_host) {
            // Tested ahead of the general https case, which would otherwise send the closing
            // address to the system's browser.
            d.target = Target::Close;
        } else if (*d.url->host == document_host || domain_allowed(*d.url->host, domains)) {
            d.target = Target::Load;
        } else {
            d.target = Target::Outside;
        }
    } else if (opens_outside(*d.url)) {
        // https was settled above, so this takes http with a host and the schemes that need none.
        d.target = Target::Outside;
    } else {
        d.notify = true;
    }
    return d;
}

std::string escape_script() {
    // The zero timeout defers the check until the page's own handlers for this key press have run,
    // so a page that uses Escape for its own dialog can keep the viewer open.
    return std::string(R"JS((function () {
  if (window.top !== window) return;
  window.addEventListener("keydown", function (event) {
    if (event.key !== "Escape") return;
    setTimeout(function () {
      if (!event.defaultPrevented) window.location.href = ")JS") +
           std::string(close_address) + R"JS(";
    }, 0);
  });
})();)JS";
}

} // namespace zel::viewer
