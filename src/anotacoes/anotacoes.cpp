#include "anotacoes/anotacoes.hpp"

#include "anotacoes/events.hpp"
#include "lib/emit.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"

namespace zel::anotacoes {

std::string clean_name(std::string_view text) {
    const auto trimmed = lib::trim(text);
    std::size_t end = 0;
    for (std::size_t kept = 0; kept < MAX_NAME_CHARS && end < trimmed.size(); ++kept)
        (void)lib::utf8::next_char(trimmed, end);
    return std::string(lib::trim(trimmed.substr(0, end)));
}

void avisar(const lib::AppHandle& app) { lib::emit(app, notebook_changed, nullptr); }

} // namespace zel::anotacoes
