#include "lib/runtime.hpp"

#include "lib/clock.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/experimental/channel.hpp>

namespace zel::lib {

Runtime::Runtime(unsigned workers, unsigned blocking)
    : guard_(asio::make_work_guard(io_)), blocking_(blocking == 0 ? 1 : blocking) {
    if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    guard_.reset();
    io_.stop();
    for (auto& t : threads_) {
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
        else if (t.joinable()) t.detach();
    }
    threads_.clear();
    blocking_.stop();
    blocking_.join();
}

Runtime& runtime() {
    // Lives for the whole process; never destroyed, so detached tasks never outlive it.
    static Runtime* instance = new Runtime();
    return *instance;
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    auto ex = co_await asio::this_coro::executor;
    auto current = clock_ptr();
    if (!current->is_virtual()) {
        asio::steady_timer timer(ex, d);
        co_await timer.async_wait(asio::use_awaitable);
        co_return;
    }
    // On a virtual clock the wait ends when a test advances past the deadline.
    auto& manual = static_cast<ManualClock&>(*current);
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [&manual, d, ex](auto handler) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            manual.at(d, [shared, ex] { asio::post(ex, [shared] { std::move (*shared)(); }); });
        },
        asio::use_awaitable);
}

} // namespace zel::lib
