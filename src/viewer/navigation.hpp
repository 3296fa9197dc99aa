#pragma once
// Which addresses the viewer loads, which it hands to the system, and the Escape key that
// closes it. Pure: the viewer's handlers act on the decisions.
#include "lib/web_url.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::viewer {

// The closing address: a host under ".invalid", which never resolves. The Escape script goes
// there; the navigation rule closes the viewer instead of loading it.
inline constexpr std::string_view close_host = "fechar-visualizador.invalid";
inline constexpr std::string_view close_address = "https://fechar-visualizador.invalid/fechar";

// The user agent the viewer's pages are sent: the document services serve their full
// viewers to it.
inline constexpr std::string_view agent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
    "Safari/605.1.15";

// The registrable domains of the document and sign-in services that may load inside the
// viewer (each also as a "."-separated suffix). Development builds add the domains listed,
// comma-separated, in ZEL_VIEWER_DOMAINS.
std::vector<std::string> allowed_domains();

enum class Target {
    Load, // loads in the viewer
    Close,   // the closing address: the viewer closes, nothing loads
    Outside,  // refused here, handed to the system's default handler
    Refuse,  // refused, nothing else
};

struct Decision {
    Target target = Target::Refuse;
    std::optional<lib::WebUrl> url; // the parsed address (none when it does not parse)
    // Refuse: warn "navegação recusada no visualizador" with this scheme (empty: no warning).
    bool notify = false;
};

// The rule for one navigation of a viewer showing a document from `document_host`
// (lower case). Schemes and hosts are compared as the URL parser normalises them.
Decision decide(std::string_view address, std::string_view document_host,
                const std::vector<std::string>& domains);

// Whether `host` is one of `dominios` or a "."-separated sub-domain of one.
bool domain_allowed(std::string_view host, const std::vector<std::string>& domains);

// The script run at document start in the viewer's top frame: an Escape key press whose
// default the page did not prevent takes the document to the closing address.
std::string escape_script();

} // namespace zel::viewer
