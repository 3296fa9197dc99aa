#pragma once
// The backup container "ZELBK1" and its payload, all in memory:
//
//   offset 0   6 bytes   "ZELBK1"
//          6   1 byte    version of the key that sealed it
//          7  12 bytes   nonce, fresh for every container
//         19   n bytes   the payload under AES-256-GCM (authenticated data: the first 7 bytes)
//     19 + n  16 bytes   the tag
//
// The payload is the gzip stream (level 6) of the dump's compact JSON text. A backup is made
// by `comprimir` then `cifrar`, read back by `decifrar` then `descomprimir`. Every failure is
// `BackupUnreadable`; nothing is logged here.
#include "backup/error.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::backup {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view MAGIA = "ZELBK1";
inline constexpr std::size_t TAMANHO_DA_CHAVE = 32;
inline constexpr std::size_t CABECALHO = 19; // magic, version, nonce
inline constexpr std::size_t ETIQUETA = 16;

BackupResult<Bytes> comprimir(std::string_view dump);
// `limite`: the most bytes the stream may inflate to (the restore sets none: it only ever
// inflates a payload whose tag was verified).
BackupResult<std::string> descomprimir(std::span<const std::uint8_t> gzip,
                                       std::size_t limite = std::numeric_limits<std::size_t>::max());

BackupResult<Bytes> cifrar(std::span<const std::uint8_t> chave, std::uint8_t versao, Bytes payload);
BackupResult<Bytes> decifrar(std::span<const std::uint8_t> chave, std::span<const std::uint8_t> container);

// The key version a container names, when it has the magic and its header is whole.
std::optional<std::uint8_t> versao_da_chave(std::span<const std::uint8_t> container);

} // namespace zel::backup
