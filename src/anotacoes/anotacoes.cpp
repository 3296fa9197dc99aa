/*
 * Cleans notebook names through the shared library under one length limit and emits the
 * payload-free change event.
 */
#include "anotacoes/anotacoes.hpp"

#include "anotacoes/events.hpp"
#include "lib/emit.hpp"
#include "lib/trim.hpp"

namespace zel::anotacoes {

std::string clean_name(std::string_view text) { return lib::clean_name(text, MAX_NAME_CHARS); }

void avisar(const lib::AppHandle& app) { lib::emit(app, notebook_changed, nullptr); }

} // namespace zel::anotacoes
