/*
 * Mixes two live sample streams into one stream of fixed 20 ms frames. Calling spawn checks the
 * rate, creates one channel per source and starts a loop on a thread of its own. On each tick the
 * loop empties both channels into ring buffers, adds one frame from each and sends the sum to the
 * output. The loop alone owns the mixer, so the buffers need no lock. It ends when the application
 * stops, the output closes, or both sources end with less than a frame left.
 */
#include "transcription/mix.hpp"

#include "lib/clock.hpp"
#include "lib/runtime.hpp"
#include "stt/stt.hpp"

#include <algorithm>
#include <limits>

namespace zel::transcription::mix {

namespace asio = boost::asio;

// Keeps the newest samples: when the ring is full, the oldest make room. With capacity 10 and 8
// held, pushing 5 drops 3, then writes in up to two runs, the second from index 0.
void SampleBuffer::push(std::span<const std::int16_t> samples) {
    const std::size_t cap = ring_.size();
    if (samples.size() >= cap) {
        std::copy(samples.end() - static_cast<std::ptrdiff_t>(cap), samples.end(), ring_.begin());
        head_ = 0;
        size_ = cap;
        return;
    }
    if (size_ + samples.size() > cap) {
        auto drop = size_ + samples.size() - cap;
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

// At 48000 Hz a frame is 960 samples and each ring holds 11520, which is 240 ms or twelve frames.
Mixer::Mixer(std::uint32_t rate)
    : frame_(rate / 50),
      a_(static_cast<std::size_t>(static_cast<std::uint64_t>(rate) * 240 / 1000)),
      b_(static_cast<std::size_t>(static_cast<std::uint64_t>(rate) * 240 / 1000)),
      scratch_(rate / 50) {}

void Mixer::mix(std::span<std::int16_t> out) {
    const std::size_t n = std::min(out.size(), frame_);
    auto from_a = a_.take(out.first(n));
    // A source that runs short counts as silence, so the other is still heard.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(from_a), out.begin() + static_cast<std::ptrdiff_t>(n), 0);
    auto from_b = b_.take(std::span<std::int16_t>(scratch_).first(n));
    for (std::size_t i = 0; i < from_b; ++i) {
        int sum = static_cast<int>(out[i]) + static_cast<int>(scratch_[i]);
        // The sum is made in int and clamped, since 30000 + 10000 would not fit 16 bits; it
        // becomes 32767.
        out[i] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
    }
}

namespace {

// A tick later than this counts as missed: the next one comes a period after it.
constexpr auto late_after = std::chrono::milliseconds(5);

// Moves what a source queued into its buffer; false once the source has ended.
template <class Push>
bool drain(audio::BlockReceiver& input, Push push) {
    while (auto block = input.try_receive()) push(*block);
    // Asked only after the queue is emptied, so the last blocks still reach the buffer.
    return !input.finished();
}

asio::awaitable<void> run(lib::AppHandle app, Mixer mixer, audio::BlockReceiver a, audio::BlockReceiver b,
                          audio::BlockSender output) {
    bool open_a = true;
    bool open_b = true;
    const auto& clock = app.clock();
    auto next = clock.steady_now(); // the first tick is due at once
    for (;;) {
        auto now = clock.steady_now();
        if (next > now) {
            // Rounded up so that the loop does not wake before the tick is due.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
            co_await lib::sleep_for(wait);
        }
        if (app.stopping()) co_return; // the application ends: no more ticks
        auto fired = clock.steady_now();

        if (open_a) open_a = drain(a, [&](const audio::Block& blk) { mixer.push_a(blk); });
        if (open_b) open_b = drain(b, [&](const audio::Block& blk) { mixer.push_b(blk); });

        if (mixer.has_frame()) {
            audio::Block frame(mixer.frame_size());
            mixer.mix(frame);
            if (!co_await output.send(std::move(frame))) co_return; // the output is closed
        } else if (!open_a && !open_b) {
            co_return; // samples short of a frame are dropped
        }

        // A tick 3 ms late keeps the original grid, so small delays do not add up; one 8 ms late
        // restarts it from now, which avoids a burst of catch-up frames.
        next = fired - next > late_after ? fired + tick : next + tick;
    }
}

} // namespace

zel::Result<Inputs, MixError> spawn(const lib::AppHandle& app, std::uint32_t rate, audio::BlockSender output) {
    if (rate < stt::min_sample_rate || rate > stt::max_sample_rate) return MixError{rate};
    auto [mic_tx, mic_rx] = lib::channel<audio::Block>(input_capacity);
    auto [system_tx, system_rx] = lib::channel<audio::Block>(input_capacity);
    app.runtime().spawn_on_own_thread(run(app, Mixer(rate), std::move(mic_rx), std::move(system_rx), std::move(output)),
                                      "zel-mixer");
    // The caller now holds the input senders; dropping them is how each source ends.
    return Inputs{std::move(mic_tx), std::move(system_tx)};
}

} // namespace zel::transcription::mix
