/*
 * Decides what happens to each address a viewer page tries to reach, and supplies the script that
 * turns Escape into such an address. decidir parses the address and sorts it by scheme and host,
 * using the list from dominios_permitidos through dominio_permitido and, for schemes it does not
 * load, abre_fora. It acts on nothing itself: the caller carries out the Decisao.
 */
#include "visualizador/navigation.hpp"

#include "config/app_config.hpp"
#include "visualizador/abrir_fora.hpp"

#include <array>
#include <cstdlib>

namespace zel::visualizador {

namespace {

// SharePoint (2), OneDrive and the Microsoft account (3), Entra sign-in (2), Microsoft and
// Microsoft 365 (3), Office for the web (3), Azure (1), and the authentication and Office
// content networks (4).
constexpr std::array<std::string_view, 18> dominios_embutidos{
    "sharepoint.com", "sharepointonline.com",                   //
    "onedrive.com", "1drv.ms", "live.com",                      //
    "microsoftonline.com", "microsoftonline-p.com",             //
    "microsoft.com", "microsoft365.com", "cloud.microsoft",     //
    "office.com", "office.net", "office365.com",                //
    "azure.com",                                                //
    "msauth.net", "msftauth.net", "msauthimages.net", "msocdn.com",
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

} // namespace

std::vector<std::string> dominios_permitidos() {
    std::vector<std::string> out(dominios_embutidos.begin(), dominios_embutidos.end());
    // Outside development builds the environment variable is not read, so the list is exactly the
    // built-in one.
    if (!config::development_build()) return out;
    const char* extra = std::getenv("ZEL_VIEWER_DOMAINS");
    std::string_view rest = extra ? extra : "";
    while (!rest.empty()) {
        auto comma = rest.find(',');
        // When no comma is left, substr with npos takes the whole rest; empty items from doubled
        // commas are dropped, and spaces are kept.
        auto item = lower(rest.substr(0, comma));
        if (!item.empty()) out.push_back(std::move(item));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

bool dominio_permitido(std::string_view host, const std::vector<std::string>& dominios) {
    for (const auto& d : dominios) {
        if (host == d) return true;
        // The "." before the suffix is required: "a.live.com" has it at index 10 - 8 - 1 = 1 and
        // matches "live.com", while "alive.com" has "a" at index 0 and does not.
        if (host.size() > d.size() && host.ends_with(d) && host[host.size() - d.size() - 1] == '.') return true;
    }
    return false;
}

Decisao decidir(std::string_view endereco, std::string_view host_do_documento,
                const std::vector<std::string>& dominios) {
    // destino starts as Recusar, so a branch that sets only avisar refuses the address.
    Decisao d;
    d.url = lib::parse_web_url(endereco);
    if (!d.url) {
        d.avisar = true;
        return d;
    }
    const auto& scheme = d.url->scheme;
    if (scheme == "blob" || scheme == "about") {
        d.destino = Destino::Carregar;
    } else if (scheme == "https") {
        if (!d.url->has_host()) {
            d.avisar = true;
        } else if (*d.url->host == host_de_fechar) {
            d.destino = Destino::Fechar;
        } else if (*d.url->host == host_do_documento || dominio_permitido(*d.url->host, dominios)) {
            d.destino = Destino::Carregar;
        } else {
            d.destino = Destino::Fora;
        }
    } else if (abre_fora(*d.url)) {
        d.destino = Destino::Fora;
    } else {
        d.avisar = true;
    }
    return d;
}

// The zero timeout lets the page's own key listeners finish before defaultPrevented is read, so a
// page that uses Escape for its own dialog keeps the viewer open.
std::string script_do_esc() {
    return std::string(R"JS((function () {
  if (window.top !== window) return;
  window.addEventListener("keydown", function (event) {
    if (event.key !== "Escape") return;
    setTimeout(function () {
      if (!event.defaultPrevented) window.location.href = ")JS") +
           std::string(endereco_de_fechar) + R"JS(";
    }, 0);
  });
})();)JS";
}

} // namespace zel::visualizador
