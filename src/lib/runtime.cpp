#include "lib/runtime.hpp"

#include "lib/clock.hpp"
#include "lib/log.hpp"

#include <pthread.h>

#include <boost/asio/as_tuple.hpp>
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

void Runtime::shutdown(std::chrono::milliseconds grace) {
    if (!root_.request_stop()) return;
    // Tasks that watch the root end on their own; give them a moment before the loop stops.
    auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline && !io_.stopped()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (io_.get_executor().running_in_this_thread()) break;
    }
    stop();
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
        if (runtime().stopping()) co_return;
        auto timer = std::make_shared<asio::steady_timer>(ex, d);
        // The root cancellation ends the wait at once.
        std::stop_callback wake(runtime().root_stop(), [timer, ex] { asio::post(ex, [timer] { timer->cancel(); }); });
        auto [ec] = co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        (void)ec;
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

void spawn_on_own_thread(asio::awaitable<void> task, const char* name) {
    auto io = std::make_shared<asio::io_context>(1);
    auto guard = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(io->get_executor());
    std::string label = name;
    asio::co_spawn(*io, std::move(task), [guard, label](std::exception_ptr error) {
        guard->reset(); // the thread ends once nothing else is queued
        if (!error) return;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            log::error("zel", "tarefa dedicada falhou", {{"tarefa", label}, {"error", e.what()}});
        } catch (...) {
            log::error("zel", "tarefa dedicada falhou", {{"tarefa", label}});
        }
    });
    std::thread thread([io, label] {
        pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
        io->run();
    });
    thread.detach();
}

void call_after(asio::any_io_executor ex, std::chrono::milliseconds d, std::function<void()> fn) {
    auto current = clock_ptr();
    if (current->is_virtual()) {
        static_cast<ManualClock&>(*current).at(d, [ex, fn = std::move(fn)]() mutable { asio::post(ex, std::move(fn)); });
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(ex, d);
    timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code&) { fn(); });
}

} // namespace zel::lib
