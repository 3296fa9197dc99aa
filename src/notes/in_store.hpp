#pragma once
// A store operation run by a command body (the notebook's and the chats'): off the runtime's
// threads, its failure answered as the store's code.
//
//   co_return co_await notes::in_store([&] { return store.notes_tree(); });
#include "lib/command.hpp"
#include "lib/runtime.hpp"
#include "storage/error.hpp"

#include <string>
#include <type_traits>
#include <utility>

namespace zel::notes {

inline lib::ErrorCode failed(storage::StorageError error) { return lib::fail(std::string(storage::code(error))); }

template <class F>
auto in_store(F operation) -> boost::asio::awaitable<lib::Outcome<typename decltype(operation())::value_type>> {
    auto done = co_await lib::run_blocking(std::move(operation));
    if (!done) co_return failed(done.error());
    if constexpr (std::is_void_v<typename decltype(operation())::value_type>) {
        co_return lib::Outcome<void>();
    } else {
        co_return std::move(*done);
    }
}

} // namespace zel::notes
