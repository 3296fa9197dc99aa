#include "lib/runtime.hpp"

#include "lib/clock.hpp"
#include "lib/log.hpp"

#include <pthread.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cerrno>
#include <stdexcept>

namespace zel::lib {

const char* what_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        thread_local std::string text;
        text = e.what();
        return text.c_str();
    } catch (...) {
        return "desconhecida";
    }
}

namespace {

thread_local Runtime* current_runtime = nullptr;
thread_local bool async_thread = false; // a worker or an audio lane

void name_this_thread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

// A task's place in the group: given back when the task ends, or when its handler is dropped
// unrun (the loop stopped before it could end).
class Membership {
public:
    explicit Membership(std::function<void()> leave) : leave_(std::move(leave)) {}
    Membership(Membership&& other) noexcept : leave_(std::exchange(other.leave_, nullptr)) {}
    Membership(const Membership&) = delete;
    Membership& operator=(const Membership&) = delete;
    Membership& operator=(Membership&&) = delete;
    ~Membership() {
        if (leave_) leave_();
    }

private:
    std::function<void()> leave_;
};

} // namespace

Runtime::Scope::Scope(Runtime* runtime) noexcept : previous_(current_runtime) { current_runtime = runtime; }
Runtime::Scope::~Scope() { current_runtime = previous_; }

Runtime* Runtime::current() { return current_runtime; }

bool Runtime::on_async_thread() { return async_thread; }

Runtime& Runtime::here() {
    if (!current_runtime) throw std::logic_error("fora do runtime do aplicativo");
    return *current_runtime;
}

// A thread the runtime started, and whether its body has returned.
struct Runtime::OwnThread {
    std::jthread thread;
    std::atomic<bool> done{false};
};

// The audio lane's loop and its thread (one thread runs it: the loop needs no locking of its
// own beyond what other threads' posts take).
struct Runtime::AudioLane {
    asio::io_context io{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::thread thread;

    AudioLane() { guard.emplace(io.get_executor()); }
};

// Collects the exit status of programs started and left running (browsers, desktop programs)
// without a thread per program: one thread waits on their process descriptors and on a wake
// descriptor, through which new programs arrive and the end is asked for. What is still
// running at the end is left to the system.
class Runtime::Reaper {
public:
    Reaper() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        thread_ = std::thread([this] {
            name_this_thread("zel-reaper");
            loop();
        });
    }
    ~Reaper() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        poke();
        if (thread_.joinable()) thread_.join();
        for (int fd : watched_) ::close(fd);
        ::close(wake_);
    }

    void add(pid_t pid) {
        int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) {
            // Without a process descriptor (an old kernel), the exit is collected when it came.
            int status = 0;
            (void)::waitpid(pid, &status, WNOHANG);
            return;
        }
        {
            std::lock_guard lock(mutex_);
            arriving_.push_back({fd, pid});
        }
        poke();
    }

private:
    struct Child {
        int fd;
        pid_t pid;
    };

    void poke() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    }

    void loop() {
        std::vector<Child> children;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (ending_) break;
                for (auto& c : arriving_) children.push_back(c);
                arriving_.clear();
                watched_.clear();
                for (auto& c : children) watched_.push_back(c.fd);
            }
            std::vector<pollfd> fds;
            fds.push_back({wake_, POLLIN, 0});
            for (auto& c : children) fds.push_back({c.fd, POLLIN, 0});
            int n = ::poll(fds.data(), fds.size(), -1);
            if (n < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto r = ::read(wake_, &count, sizeof count);
            }
            for (std::size_t i = children.size(); i-- > 0;) {
                if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                int status = 0;
                while (::waitpid(children[i].pid, &status, 0) < 0 && errno == EINTR) {
                }
                ::close(children[i].fd);
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        std::lock_guard lock(mutex_);
        watched_.clear();
        for (auto& c : children) watched_.push_back(c.fd);
        for (auto& c : arriving_) watched_.push_back(c.fd);
        arriving_.clear();
    }

    int wake_;
    std::mutex mutex_;
    bool ending_ = false;
    std::vector<Child> arriving_;
    std::vector<int> watched_; // descriptors closed at the end
    std::thread thread_;
};

// A `call_after` deadline: its function runs once, at the deadline or at the root cancellation.
struct Runtime::Deadline {
    std::mutex mutex;
    std::function<void()> fn;
    asio::any_io_executor ex;

    // The executor goes with the function: a spent deadline that a virtual clock still holds
    // keeps nothing of the runtime, which may be gone by the time the clock lets it go.
    void fire() {
        std::function<void()> taken;
        asio::any_io_executor to;
        {
            std::lock_guard lock(mutex);
            taken = std::move(fn);
            fn = nullptr;
            to = std::move(ex);
            ex = {};
        }
        if (taken) asio::post(to, std::move(taken));
    }
};

// How the blocking pool's executor counts: every function it is given is counted by the pool
// from the moment it is queued until it has run (or is dropped unrun), so the pool knows when
// all its threads are busy.
struct BlockingCount {
    using Owner = Runtime::BlockingPool;

    template <class Inner, class F>
    static void execute(const Inner& inner, Runtime::BlockingPool* pool, F f);
};

// The executor of the blocking pool: the pool's io_context's, counted by the pool.
template <class Inner>
using BlockingExecutor = CountedExecutor<Inner, BlockingCount>;

// The threads for blocking work: none at first; one more each time work is queued while every
// thread started so far is busy, up to `most`; they live until the orderly end.
class Runtime::BlockingPool {
public:
    BlockingPool(Runtime* runtime, unsigned most)
        : runtime_(runtime), most_(std::max(1u, most)), guard_(asio::make_work_guard(io_)) {}
    ~BlockingPool() { stop(); }
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    asio::any_io_executor executor() { return BlockingExecutor<asio::io_context::executor_type>(io_.get_executor(), this); }

    // A function was queued: a thread is started for it when none is free.
    void arriving() noexcept {
        if (outstanding_.fetch_add(1) + 1 > started_.load()) grow();
    }
    // A function has run, or was dropped unrun.
    void left() noexcept { outstanding_.fetch_sub(1); }

    // Queued functions are dropped unrun; the threads end after the function they run.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
        }
        guard_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

    // For a runtime let go on one of its own threads: nothing can be joined there.
    void abandon() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        for (auto& t : threads_) t.detach();
        threads_.clear();
    }

    std::size_t started() const { return started_.load(); }
    std::size_t running() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

private:
    void grow() noexcept {
        std::lock_guard lock(mutex_);
        if (stopped_ || threads_.size() >= most_ || outstanding_.load() <= threads_.size()) return;
        try {
            threads_.emplace_back([this] {
                name_this_thread("zel-blocking");
                Scope scope(runtime_);
                io_.run();
            });
            started_.store(threads_.size());
        } catch (const std::exception& e) {
            // The work waits for a thread already started; with none it would never run.
            log::error("zel", "não deu para começar uma linha de trabalho", {{"error", e.what()}});
        }
    }

    Runtime* runtime_;
    const std::size_t most_;
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    mutable std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> outstanding_{0};
    std::atomic<std::size_t> started_{0};
    bool stopped_ = false;
};

namespace {

// The pool whose function this thread runs now, until it is counted as done.
thread_local Runtime::BlockingPool* counted_pool = nullptr;
// The function this thread runs has said its work is done: what it queues on the pool from here
// is the hand-back of its result (the coroutine's last step), which needs no thread of its own.
thread_local bool work_done_here = false;

} // namespace

void Runtime::blocking_work_done() noexcept {
    if (auto* pool = std::exchange(counted_pool, nullptr)) {
        pool->left();
        work_done_here = true;
    }
}

template <class Inner, class F>
void BlockingCount::execute(const Inner& inner, Runtime::BlockingPool* pool, F f) {
    // Counted until it has run (or said it is done), or is dropped unrun.
    class Queued {
    public:
        Queued(F f, Runtime::BlockingPool* counter) : f_(std::move(f)), pool_(counter) {}
        Queued(Queued&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
            : f_(std::move(other.f_)), pool_(std::exchange(other.pool_, nullptr)) {}
        Queued(const Queued&) = delete;
        Queued& operator=(const Queued&) = delete;
        Queued& operator=(Queued&&) = delete;
        ~Queued() {
            if (pool_) pool_->left();
        }
        void operator()() {
            // Done when the function says so, else when it returns (or throws).
            struct Count {
                Runtime::BlockingPool* outer;
                bool outer_done;
                ~Count() {
                    Runtime::blocking_work_done();
                    counted_pool = outer;
                    work_done_here = outer_done;
                }
            } count{std::exchange(counted_pool, std::exchange(pool_, nullptr)), std::exchange(work_done_here, false)};
            std::move(f_)();
        }

    private:
        F f_;
        Runtime::BlockingPool* pool_;
    };
    if (work_done_here && counted_pool == nullptr) {
        // The result of work already counted as done, on its way back: not counted again, or
        // the next call of the same waiter would find the pool busy and start a thread.
        inner.execute(std::move(f));
        return;
    }
    pool->arriving();
    inner.execute(Queued(std::move(f), pool));
}

Runtime::Runtime(RuntimeOptions options)
    : clock_(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>()),
      io_(std::make_unique<asio::io_context>()),
      guard_(std::in_place, asio::make_work_guard(*io_)),
      blocking_(std::make_unique<BlockingPool>(this, options.blocking)) {
    const unsigned workers = options.workers == 0 ? 1 : options.workers;
    workers_.reserve(workers);
    on_stop_.emplace(root_.get_token(), [this] { fire_deadlines(); });
    for (unsigned i = 0; i < workers; ++i)
        workers_.emplace_back([this] {
            name_this_thread("zel-worker");
            async_thread = true;
            Scope scope(this);
            io_->run();
        });
}

asio::any_io_executor Runtime::blocking_executor() { return blocking_->executor(); }

std::size_t Runtime::blocking_threads() const { return blocking_->started(); }

void Runtime::fire_deadlines() {
    std::list<std::weak_ptr<Deadline>> pending;
    {
        std::lock_guard lock(deadlines_mutex_);
        pending.swap(deadlines_);
    }
    for (auto& weak : pending)
        if (auto deadline = weak.lock()) deadline->fire();
}

Runtime::~Runtime() {
    if (current_runtime == this) {
        // The last holder let go on one of the runtime's own threads: nothing here can be
        // joined or destroyed from inside it, so it is left to the process's end.
        log::error("zel", "runtime destruído por uma tarefa dele mesmo");
        (void)io_.release();
        blocking_->abandon();
        (void)blocking_.release();
        for (auto& t : workers_) t.detach();
        for (auto& t : threads_) t->thread.detach();
        if (audio_) {
            if (audio_->thread.joinable()) audio_->thread.detach();
            (void)audio_.release();
        }
        return;
    }
    shutdown(std::chrono::milliseconds(0));
    release();
}

asio::any_io_executor Runtime::executor() {
    return TrackedExecutor<asio::io_context::executor_type>(io_->get_executor(), this);
}

void Runtime::begin_work() noexcept {
    work_.fetch_add(1);
    work_started_.fetch_add(1, std::memory_order_relaxed);
}

void Runtime::end_work() noexcept {
    if (work_.fetch_sub(1) == 1 && idle_waiters_.load() > 0) {
        std::lock_guard lock(idle_mutex_);
        idle_.notify_all();
    }
}

Runtime::Busy::Busy(Runtime* runtime) : runtime_(runtime) {
    if (runtime_) runtime_->begin_work();
}

Runtime::Busy& Runtime::Busy::operator=(Busy&& other) noexcept {
    if (this != &other) {
        release();
        runtime_ = std::exchange(other.runtime_, nullptr);
    }
    return *this;
}

void Runtime::Busy::release() {
    if (auto* runtime = std::exchange(runtime_, nullptr)) runtime->end_work();
}

void Runtime::spawn(asio::awaitable<void> task) { spawn_on(executor(), std::move(task)); }

void Runtime::spawn_audio(asio::awaitable<void> task) { spawn_on(audio_executor(), std::move(task)); }

void Runtime::spawn_on(asio::any_io_executor ex, asio::awaitable<void> task) {
    tasks_.fetch_add(1);
    Membership member([this] { task_ended(); });
    asio::co_spawn(ex, std::move(task), [member = std::move(member)](std::exception_ptr error) {
        if (error) log::error("zel", "tarefa falhou", {{"error", what_of(error)}});
    });
}

asio::any_io_executor Runtime::audio_executor() {
    std::lock_guard lock(threads_mutex_);
    if (!audio_) {
        auto lane = std::make_unique<AudioLane>();
        // After the orderly end no thread runs it: what is queued there never runs, as on the
        // stopped workers.
        if (!shut_down_.load()) {
            auto* io = &lane->io;
            lane->thread = std::thread([this, io] {
                name_this_thread("zel-audio");
                async_thread = true;
                Scope scope(this);
                io->run();
            });
        }
        audio_ = std::move(lane);
    }
    return TrackedExecutor<asio::io_context::executor_type>(audio_->io.get_executor(), this);
}

void Runtime::task_ended() noexcept {
    if (tasks_.fetch_sub(1) == 1) {
        std::lock_guard lock(idle_mutex_);
        idle_.notify_all();
    }
}

std::size_t Runtime::tasks() const { return tasks_.load(); }

void Runtime::join_finished_threads() {
    std::list<std::shared_ptr<OwnThread>> finished;
    {
        std::lock_guard lock(threads_mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if ((*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the lock: their bodies have returned, so this does not wait long.
    for (auto& t : finished)
        if (t->thread.joinable() && t->thread.get_id() != std::this_thread::get_id()) t->thread.join();
}

void Runtime::start_thread(const char* name, std::function<void(std::stop_token)> body) {
    join_finished_threads();
    auto own = std::make_shared<OwnThread>();
    std::string label = name;
    auto* raw = own.get();
    own->thread = std::jthread([this, raw, label, body = std::move(body)](std::stop_token stop) {
        name_this_thread(label);
        Scope scope(this);
        try {
            body(stop);
        } catch (const std::exception& e) {
            log::error("zel", "tarefa dedicada falhou", {{"tarefa", label}, {"error", e.what()}});
        } catch (...) {
            log::error("zel", "tarefa dedicada falhou", {{"tarefa", label}});
        }
        raw->done.store(true);
    });
    std::lock_guard lock(threads_mutex_);
    threads_.push_back(std::move(own));
}

void Runtime::spawn_on_own_thread(asio::awaitable<void> task, const char* name) {
    auto io = std::make_shared<asio::io_context>(1);
    auto guard = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(io->get_executor());
    std::string label = name;
    // Its own loop, with its work counted as the runtime's (`settle` waits for its ticks too).
    TrackedExecutor<asio::io_context::executor_type> ex(io->get_executor(), this);
    asio::co_spawn(ex, std::move(task), [guard, label](std::exception_ptr error) {
        guard->reset(); // the thread ends once nothing else is queued
        if (error) log::error("zel", "tarefa dedicada falhou", {{"tarefa", label}, {"error", what_of(error)}});
    });
    start_thread(name, [io](std::stop_token) { io->run(); });
}

void Runtime::reap(pid_t pid) {
    std::lock_guard lock(threads_mutex_);
    if (shut_down_.load()) return;
    if (!reaper_) reaper_ = std::make_unique<Reaper>();
    reaper_->add(pid);
}

bool Runtime::wait_idle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(idle_mutex_);
    idle_waiters_.fetch_add(1);
    bool idle = idle_.wait_until(lock, deadline, [this] { return work_.load() == 0; });
    idle_waiters_.fetch_sub(1);
    return idle;
}

bool Runtime::workers_meet(std::chrono::steady_clock::time_point deadline) {
    struct Meeting {
        std::mutex mutex;
        std::condition_variable all_here;
        std::size_t arrived = 0;
        std::size_t expected = 0;
        bool released = false;
    };
    auto meeting = std::make_shared<Meeting>();
    // The audio lane's thread meets the workers too, once it runs.
    std::optional<asio::io_context::executor_type> lane;
    {
        std::lock_guard lock(threads_mutex_);
        if (audio_ && audio_->thread.joinable()) lane = audio_->io.get_executor();
    }
    meeting->expected = workers_.size() + (lane ? 1 : 0);
    auto arrive = [meeting, deadline] {
        std::unique_lock lock(meeting->mutex);
        if (++meeting->arrived == meeting->expected) meeting->all_here.notify_all();
        meeting->all_here.wait_until(lock, deadline, [&] { return meeting->arrived >= meeting->expected; });
    };
    for (std::size_t i = 0; i < workers_.size(); ++i) asio::post(io_->get_executor(), arrive);
    if (lane) asio::post(*lane, arrive);
    std::unique_lock lock(meeting->mutex);
    return meeting->all_here.wait_until(lock, deadline, [&] { return meeting->arrived >= meeting->expected; });
}

bool Runtime::settle(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (!wait_idle(deadline)) return false;
        auto seen = work_started_.load();
        // Completions the loop queued for itself (a socket closed, an operation cancelled)
        // pass through the workers before they reach the executor: once every worker has
        // stood at one meeting point, each has finished what it took before.
        if (!workers_meet(deadline)) return false;
        // Timers of a virtual clock that are due now fire (they queue their work).
        if (clock_->is_virtual()) static_cast<ManualClock&>(*clock_).advance(std::chrono::milliseconds(0));
        if (work_.load() == 0 && work_started_.load() == seen) return true;
    }
}

void Runtime::shutdown(std::chrono::milliseconds limit) {
    if (current_runtime == this) throw std::logic_error("o runtime não encerra a partir de uma tarefa dele");
    if (shut_down_.exchange(true)) return;
    request_stop();
    // The task group drains: every long-lived task watches the root cancellation.
    bool drained = false;
    {
        std::unique_lock lock(idle_mutex_);
        drained = idle_.wait_for(lock, limit, [this] { return tasks_.load() == 0; });
        if (!drained && limit.count() > 0)
            log::warn("zel", "tarefas não terminaram a tempo", {{"tarefas", tasks_.load()}});
    }
    guard_.reset();
    io_->stop();
    for (auto& t : workers_) t.join();
    workers_.clear();
    // The stop above leaves what was queued before it (a deadline the root cancellation
    // fired): once the tasks drained, it runs here, on this thread, before anything is let
    // go. Timers still waiting stay unfired. Tasks that did not end in time are not resumed.
    if (drained) {
        Scope scope(this);
        io_->restart();
        io_->poll();
    }
    // The audio lane ends the same way, after the workers.
    AudioLane* lane = nullptr;
    {
        std::lock_guard lock(threads_mutex_);
        lane = audio_.get();
    }
    if (lane) {
        lane->guard.reset();
        lane->io.stop();
        if (lane->thread.joinable()) lane->thread.join();
        if (drained) {
            Scope scope(this);
            lane->io.restart();
            lane->io.poll();
        }
    }
    blocking_->stop();
    std::list<std::shared_ptr<OwnThread>> own;
    std::unique_ptr<Reaper> reaper;
    {
        std::lock_guard lock(threads_mutex_);
        own.swap(threads_);
        reaper = std::move(reaper_);
    }
    for (auto& t : own) t->thread.request_stop();
    for (auto& t : own)
        if (t->thread.joinable()) t->thread.join();
    reaper.reset();
}

void Runtime::release() {
    if (!shut_down_.load() || !io_) return;
    // Destroying the loop destroys the handlers and task frames still queued in it; the audio
    // lane's go after the workers'.
    io_.reset();
    std::lock_guard lock(threads_mutex_);
    audio_.reset();
}

std::size_t Runtime::live_threads() const {
    std::lock_guard lock(threads_mutex_);
    return workers_.size() + threads_.size() + (reaper_ ? 1 : 0) + (blocking_ ? blocking_->running() : 0) +
           (audio_ && audio_->thread.joinable() ? 1 : 0);
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    auto ex = co_await asio::this_coro::executor;
    Runtime& runtime = Runtime::here();
    if (runtime.stopping()) co_return;
    // The wait ends at the deadline or at the root cancellation, whichever comes first.
    struct Wake {
        std::mutex mutex;
        bool fired = false;
        std::function<void()> resume;
        void arm(std::function<void()> r) {
            {
                std::lock_guard lock(mutex);
                if (!fired) {
                    resume = std::move(r);
                    return;
                }
            }
            r();
        }
        void fire() {
            std::function<void()> r;
            {
                std::lock_guard lock(mutex);
                if (fired) return;
                fired = true;
                r = std::move(resume);
            }
            if (r) r();
        }
    };
    auto wake = std::make_shared<Wake>();
    std::shared_ptr<asio::steady_timer> timer;
    if (!runtime.clock().is_virtual()) timer = std::make_shared<asio::steady_timer>(ex, d);
    std::stop_callback on_stop(runtime.root_stop(), [wake, timer, ex] {
        if (timer) asio::post(ex, [timer] { timer->cancel(); });
        wake->fire();
    });
    auto clock = runtime.clock_ptr();
    // Named, not a temporary of the co_await expression (GCC 12 would destroy it twice).
    auto initiation = [wake, timer, clock, d, ex](auto handler) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        wake->arm([shared, ex] { asio::post(ex, [shared] { std::move (*shared)(); }); });
        if (timer) {
            timer->async_wait([wake](const boost::system::error_code&) { wake->fire(); });
        } else {
            static_cast<ManualClock&>(*clock).at(d, [wake] { wake->fire(); });
        }
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(std::move(initiation), asio::use_awaitable);
}

void Runtime::call_after(asio::any_io_executor ex, std::chrono::milliseconds d, std::function<void()> fn) {
    auto deadline = std::make_shared<Deadline>();
    deadline->fn = std::move(fn);
    deadline->ex = ex;
    {
        std::lock_guard lock(deadlines_mutex_);
        if (!stopping()) {
            // Spent deadlines are dropped from the list as it grows.
            if (deadlines_.size() >= 64) deadlines_.remove_if([](const auto& w) { return w.expired(); });
            deadlines_.push_back(deadline);
        }
    }
    if (stopping()) {
        deadline->fire();
        return;
    }
    if (clock_->is_virtual()) {
        static_cast<ManualClock&>(*clock_).at(d, [deadline] { deadline->fire(); });
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(ex, d);
    timer->async_wait([timer, deadline](const boost::system::error_code&) { deadline->fire(); });
}

void call_after(asio::any_io_executor ex, std::chrono::milliseconds d, std::function<void()> fn) {
    Runtime::here().call_after(std::move(ex), d, std::move(fn));
}

} // namespace zel::lib
