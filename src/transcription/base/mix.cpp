#include "transcription/base/mix.hpp"

#include "lib/channel.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "stt/stt.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <limits>

namespace zel::transcription::mix {

namespace asio = boost::asio;

void SampleBuffer::push(std::span<const std::int16_t> samples) {
    const std::size_t cap = ring_.size();
    if (samples.size() >= cap) {
        lost_ += size_ + samples.size() - cap;
        std::copy(samples.end() - static_cast<std::ptrdiff_t>(cap), samples.end(), ring_.begin());
        head_ = 0;
        size_ = cap;
        return;
    }
    if (size_ + samples.size() > cap) {
        auto drop = size_ + samples.size() - cap;
        lost_ += drop;
        head_ = (head_ + drop) % cap;
        size_ -= drop;
    }
    std::size_t tail = (head_ + size_) % cap;
    std::size_t first = std::min(samples.size(), cap - tail);
    std::copy_n(samples.begin(), first, ring_.begin() + static_cast<std::ptrdiff_t>(tail));
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(first), samples.end(), ring_.begin());
    size_ += samples.size();
}

std::size_t SampleBuffer::take(std::span<std::int16_t> out) {
    const std::size_t cap = ring_.size();
    std::size_t n = std::min(out.size(), size_);
    std::size_t first = std::min(n, cap - head_);
    std::copy_n(ring_.begin() + static_cast<std::ptrdiff_t>(head_), first, out.begin());
    std::copy_n(ring_.begin(), n - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    head_ = (head_ + n) % cap;
    size_ -= n;
    return n;
}

Mixer::Mixer(std::uint32_t rate)
    : frame_(rate / 50),
      a_(static_cast<std::size_t>(static_cast<std::uint64_t>(rate) * 240 / 1000)),
      b_(static_cast<std::size_t>(static_cast<std::uint64_t>(rate) * 240 / 1000)),
      scratch_(rate / 50) {}

void Mixer::mix(std::span<std::int16_t> out) {
    const std::size_t n = std::min(out.size(), frame_);
    auto from_a = a_.take(out.first(n));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(from_a), out.begin() + static_cast<std::ptrdiff_t>(n), 0);
    auto from_b = b_.take(std::span<std::int16_t>(scratch_).first(n));
    for (std::size_t i = 0; i < from_b; ++i) {
        int sum = static_cast<int>(out[i]) + static_cast<int>(scratch_[i]);
        out[i] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
    }
}

namespace {

// A tick later than this counts as missed: the next one comes a period after it.
constexpr auto late_after = std::chrono::milliseconds(5);
// Frames in flight between the mixer and the room's socket that the pool covers without
// allocating: the bridge's queue, the socket's queue and a few being handed over.
constexpr std::size_t frame_pool_blocks = 160;

// More delay than a source's buffer holds cannot be made up: those samples are gone.
constexpr std::chrono::milliseconds max_behind{240};

// Moves what a source queued into its buffer; false once the source has ended.
template <class Push>
bool drain(audio::BlockReceiver& input, Push push) {
    while (auto block = input.try_receive()) push(*block);
    return !input.finished();
}

// What the mixer lost: counted as it ticks (a tick writes no log), told once at its end.
struct Losses {
    std::uint64_t late_ticks = 0;
    std::chrono::steady_clock::duration late{}; // one frame fewer for every 20 ms of it

    void tick_late(std::chrono::steady_clock::duration by) {
        ++late_ticks;
        late += by;
    }
    void report(const Mixer& m) const {
        if (late_ticks == 0 && m.lost_a() + m.lost_b() == 0) return;
        log::warn("transcription", "mixer encerrou com perdas",
                  {{"late_ticks", late_ticks},
                   {"late_ms", std::chrono::duration_cast<std::chrono::milliseconds>(late).count()},
                   {"mic_samples", m.lost_a()},
                   {"system_samples", m.lost_b()}});
    }
};

// The mixer's loop. A tick allocates nothing: its frame comes from a pool made here, it is
// handed on without waiting while the output has room (it waits, as it must, only behind a
// stalled output), and on the real clock one timer made here serves every wait.
asio::awaitable<void> run(lib::AppHandle app, Mixer mixer, audio::BlockReceiver a, audio::BlockReceiver b,
                          audio::BlockSender output) {
    bool open_a = true;
    bool open_b = true;
    const auto& clock = app.clock();
    auto frames = audio::BlockPool::make(mixer.frame_size(), frame_pool_blocks);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    Losses losses;
    std::chrono::steady_clock::duration behind{}; // delay from late ticks not yet made up
    auto next = clock.steady_now(); // the first tick is due at once
    for (;;) {
        auto now = clock.steady_now();
        if (next > now) {
            if (clock.is_virtual()) {
                co_await lib::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(next - now));
            } else {
                // At the application's end the loop sees `stopping()` after this tick at the latest.
                timer.expires_at(next);
                boost::system::error_code ignored;
                co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
            }
        }
        if (app.stopping()) break; // the application ends: no more ticks
        auto fired = clock.steady_now();

        if (open_a) open_a = drain(a, [&](const audio::Block& blk) { mixer.push_a(blk); });
        if (open_b) open_b = drain(b, [&](const audio::Block& blk) { mixer.push_b(blk); });

        if (!mixer.has_frame()) {
            if (!open_a && !open_b) break; // both sources ended; samples short of a frame are dropped
        } else {
            // One frame, and a second while a delay is being made up: a late tick moves the
            // schedule back and there is no burst of catch-up ticks, so every 20 ms of delay is
            // a frame the sources delivered that no tick would take (the buffer would fill and
            // lose it). One such frame goes with each tick that finds a whole one waiting.
            auto status = lib::SendStatus::sent;
            for (int n = 0; n < 2 && status == lib::SendStatus::sent; ++n) {
                if (n == 1) {
                    if (behind < tick || !mixer.has_frame()) break;
                    behind -= tick;
                }
                audio::Block frame = frames->take();
                frame.resize(mixer.frame_size());
                mixer.mix(frame);
                {
                    // The bridge's pump runs on this thread right after this step, and the
                    // socket's writer after it: one wake-up carries the frame to the socket.
                    lib::WakeOnThisThread here;
                    status = output.offer(frame);
                }
                if (status == lib::SendStatus::full) // only behind a stalled socket: wait for room
                    status = co_await output.send(std::move(frame)) ? lib::SendStatus::sent : lib::SendStatus::closed;
            }
            if (status == lib::SendStatus::closed) break; // the output is closed
        }

        if (fired - next > late_after) {
            losses.tick_late(fired - next);
            behind = std::min<std::chrono::steady_clock::duration>(behind + (fired - next), max_behind);
            next = fired + tick;
        } else {
            next += tick;
        }
    }
    losses.report(mixer);
}

} // namespace

zel::Result<Inputs, MixError> spawn(const lib::AppHandle& app, std::uint32_t rate, audio::BlockSender output) {
    if (rate < stt::min_sample_rate || rate > stt::max_sample_rate) return MixError{rate};
    auto [mic_tx, mic_rx] = lib::channel<audio::Block>(input_capacity);
    auto [system_tx, system_rx] = lib::channel<audio::Block>(input_capacity);
    app.runtime().spawn_audio(run(app, Mixer(rate), std::move(mic_rx), std::move(system_rx), std::move(output)));
    return Inputs{std::move(mic_tx), std::move(system_tx)};
}

} // namespace zel::transcription::mix
