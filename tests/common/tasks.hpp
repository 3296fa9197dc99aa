#pragma once
// Starting a coroutine of the core on its runtime from a test thread.
#include "lib/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

namespace zel::test {

template <class T>
std::future<T> start(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(lib::runtime().executor(), std::move(task), boost::asio::use_future);
}

} // namespace zel::test
