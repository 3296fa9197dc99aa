#include "lib/channel.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zel::lib::detail {

// The eventfd and its watch on the receiver's executor. It outlives the bell while a wait is
// pending: the bell's end tells it to stop and rings once more, and the last handler lets it go.
struct RealTimeBell::Watch : std::enable_shared_from_this<Watch> {
    explicit Watch(int fd) : fd(fd) {}
    ~Watch() {
        if (!descriptor) ::close(fd); // otherwise the descriptor closes it
    }

    void ring() noexcept {
        if (auto* runtime = this->runtime.load(std::memory_order_acquire)) {
            runtime->begin_work();
            pending.fetch_add(1, std::memory_order_acq_rel);
        }
        poke();
    }

    // Makes the eventfd readable.
    void poke() noexcept {
        const std::uint64_t one = 1;
        ssize_t n;
        do n = ::write(fd, &one, sizeof one);
        while (n < 0 && errno == EINTR);
        // A full counter (2^64 - 2 rings unread) already wakes the reader: nothing is lost.
    }

    void wait() {
        descriptor->async_wait(asio::posix::descriptor_base::wait_read,
                               [self = shared_from_this()](const boost::system::error_code& error) {
                                   self->readable(error);
                               });
    }

    void readable(const boost::system::error_code& error) {
        std::uint64_t rings = 0;
        while (::read(fd, &rings, sizeof rings) < 0 && errno == EINTR) {
        }
        const auto counted = pending.exchange(0, std::memory_order_acq_rel);
        const bool go_on = !error && !done.load(std::memory_order_acquire);
        if (go_on) relay();
        // Only now, with the wake queued on the runtime, does the ring stop counting as work.
        if (auto* runtime = this->runtime.load(std::memory_order_acquire))
            for (std::size_t i = 0; i < counted; ++i) runtime->end_work();
        if (go_on) wait();
    }

    const int fd;
    std::optional<asio::posix::stream_descriptor> descriptor; // made by `arm`
    std::function<void()> relay;
    std::atomic<bool> done{false};
    std::atomic<std::size_t> pending{0}; // rings counted as work and not relayed yet
    std::atomic<Runtime*> runtime{nullptr};
};

RealTimeBell::RealTimeBell() {
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    watch_ = std::make_shared<Watch>(fd);
}

RealTimeBell::~RealTimeBell() {
    watch_->done.store(true, std::memory_order_release);
    if (armed_) watch_->poke(); // the pending wait ends, and with it the watch
}

void RealTimeBell::ring() noexcept { watch_->ring(); }

void RealTimeBell::arm(asio::any_io_executor ex, std::function<void()> relay) {
    if (armed_) return;
    armed_ = true;
    watch_->relay = std::move(relay);
    watch_->runtime.store(Runtime::current(), std::memory_order_release);
    watch_->descriptor.emplace(ex, watch_->fd);
    watch_->wait();
}

} // namespace zel::lib::detail
