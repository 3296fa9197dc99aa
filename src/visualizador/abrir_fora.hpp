#pragma once
// Opening an address outside the app, in the system's default handler for its scheme:
// the browser for web pages, the mail program, Teams and the Office applications.
#include "domain/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/web_url.hpp"
#include "visualizador/error.hpp"

#include <boost/system/result.hpp>

namespace zel::visualizador {

// Whether the scheme is one the app hands to the system: http and https only with a host;
// mailto, msteams and the Office schemes with any host or none.
bool abre_fora(const lib::WebUrl& url);

// Hands an accepted address to the system; refused schemes give EnderecoRecusado (not
// logged), a failure of the system AberturaFalhou (logged at warn).
zel::Result<void, VisualizadorError> abrir_fora(const lib::AppHandle& app, const lib::WebUrl& url);

} // namespace zel::visualizador
