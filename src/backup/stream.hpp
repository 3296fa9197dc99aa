#pragma once
// Sealing a dump and opening a container a piece at a time through a spool file, so that a
// backup of any size costs a few buffers of memory and never holds the dump, its gzip stream
// or the container whole:
//
//   seal_dump          the store's dump text → gzip → AES-256-GCM → the spool
//   check_container    the spooled container read end to end and nothing written: its tag,
//                      its gzip stream, and the inflated size within `inflate_limit` (a
//                      bomb ends here, after little work)
//   restore_container  the container read again while its dump is written into the store,
//                      in the restore's one transaction, which commits only after the tag
//                      has been checked once more
//
// Each gives up as soon as `stop` answers true (the program is ending), as `Network`: the
// spool is then incomplete, the store as it was.
#include "backup/container.hpp"
#include "backup/spool.hpp"

#include <cstdint>
#include <functional>
#include <span>

namespace zel::storage {
class Store;
}

namespace zel::backup {

using Stop = std::function<bool()>;

BackupResult<void> seal_dump(storage::Store& store, std::span<const std::uint8_t> key, std::uint8_t version, Spool& out,
                             const Stop& stop);

BackupResult<void> check_container(const Spool& in, std::span<const std::uint8_t> key, const Stop& stop);

BackupResult<void> restore_container(storage::Store& store, const Spool& in, std::span<const std::uint8_t> key,
                                     const Stop& stop);

// The key version the spooled container names (its header read from the file).
std::optional<std::uint8_t> key_version(const Spool& in);

} // namespace zel::backup
