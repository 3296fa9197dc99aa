#pragma once
// Which addresses the viewer loads, which it hands to the system, and the Escape key that
// closes it. Pure: the viewer's handlers act on the decisions.
#include "lib/web_url.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::visualizador {

// The closing address: a host under ".invalid", which never resolves. The Escape script goes
// there; the navigation rule closes the viewer instead of loading it.
inline constexpr std::string_view host_de_fechar = "fechar-visualizador.invalid";
inline constexpr std::string_view endereco_de_fechar = "https://fechar-visualizador.invalid/fechar";

// The user agent the viewer's pages are sent: the document services serve their full
// viewers to it.
inline constexpr std::string_view agente =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
    "Safari/605.1.15";

// The registrable domains of the document and sign-in services that may load inside the
// viewer (each also as a "."-separated suffix). Development builds add the domains listed,
// comma-separated, in ZEL_VIEWER_DOMAINS.
std::vector<std::string> dominios_permitidos();

enum class Destino {
    Carregar, // loads in the viewer
    Fechar,   // the closing address: the viewer closes, nothing loads
    Fora,     // refused here, handed to the system's default handler
    Recusar,  // refused, nothing else
};

struct Decisao {
    Destino destino = Destino::Recusar;
    std::optional<lib::WebUrl> url; // the parsed address (none when it does not parse)
    // Recusar: warn "navegação recusada no visualizador" with this scheme (empty: no warning).
    bool avisar = false;
};

// The rule for one navigation of a viewer showing a document from `host_do_documento`
// (lower case). Schemes and hosts are compared as the URL parser normalises them.
Decisao decidir(std::string_view endereco, std::string_view host_do_documento,
                const std::vector<std::string>& dominios);

// Whether `host` is one of `dominios` or a "."-separated sub-domain of one.
bool dominio_permitido(std::string_view host, const std::vector<std::string>& dominios);

// The script run at document start in the viewer's top frame: an Escape key press whose
// default the page did not prevent takes the document to the closing address.
std::string script_do_esc();

} // namespace zel::visualizador
