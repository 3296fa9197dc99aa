#pragma once
// The upload queue's change mark: how many times the store's triggers re-queued a meeting
// during this run. An upload reads the mark before it reads the meeting, and takes the
// meeting off the queue only if the mark is still the same afterwards, so a change made
// while the upload ran stays queued for the next round.
#include "storage/error.hpp"

#include <cstdint>
#include <string>

namespace zel::storage {
class Store;
}

namespace zel::sync {

storage::Result<std::int64_t> marca_da_fila(storage::Store& store, const std::string& meeting_id);

// Deletes the meeting's queue row when its mark is still `marca`; whether it did.
storage::Result<bool> tirar_da_fila_se_igual(storage::Store& store, const std::string& meeting_id,
                                             std::int64_t marca);

} // namespace zel::sync
