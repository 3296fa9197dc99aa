#pragma once
// Each plug-in's own key-value data in the local store: keys and prefixes checked, values
// kept as compact JSON text (object members in ascending byte order of their names), and the
// plug-in's byte and key limits applied by the store in the write's own transaction.
//
//   ZEL_TRY(auto valor, plugins::dados::ler(store, id, "perfil/tema"));   // none: not stored
//
// The plug-in id has been checked by the caller.
#include "lib/command_row.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::plugins::dados {

inline constexpr std::size_t MAX_VALOR = 1'048'576;
inline constexpr std::uint64_t MAX_BYTES = 52'428'800;
inline constexpr std::uint64_t MAX_CHAVES = 10'000;

// 1 to 200 bytes of "/"-separated non-empty segments of ASCII letters, digits, "-", ".",
// ":" and "_".
bool chave_valida(std::string_view chave);
// 0 to 200 bytes of the key alphabet and "/".
bool prefixo_valido(std::string_view prefixo);
// The stored text of a value: compact, members in ascending byte order of their names.
std::string texto_do_valor(const lib::Json& valor);

lib::Outcome<std::optional<lib::Json>> ler(storage::Store& store, std::string_view plugin, std::string_view chave);
// "parametro_invalido" for a bad key, a null value or a text over 1 MiB; "sem_espaco" when the
// plug-in's limits would be passed (nothing changes).
lib::Outcome<void> gravar(storage::Store& store, std::string_view plugin, std::string_view chave, const lib::Json& valor);
lib::Outcome<void> apagar(storage::Store& store, std::string_view plugin, std::string_view chave);
lib::Outcome<std::vector<std::string>> listar(storage::Store& store, std::string_view plugin, std::string_view prefixo);

} // namespace zel::plugins::dados
