#pragma once
// A store operation run by a command body (the notebook's and the chats'): off the runtime's
// threads, its failure answered as the store's code.
//
//   co_return co_await notebook::in_store([&] { return store.notes_tree(); });
#include "lib/command.hpp"
#include "lib/runtime.hpp"
#include "storage/error.hpp"

#include <type_traits>
#include <utility>

namespace zel::notebook {

template <class F>
auto in_store(F operation) -> boost::asio::awaitable<lib::Outcome<typename decltype(operation())::value_type>> {
    if constexpr (std::is_void_v<typename decltype(operation())::value_type>) {
        ZEL_CO_CHECK(co_await lib::run_blocking(std::move(operation)));
        co_return lib::Outcome<void>();
    } else {
        ZEL_CO_TRY(auto value, co_await lib::run_blocking(std::move(operation)));
        co_return value;
    }
}

} // namespace zel::notebook
