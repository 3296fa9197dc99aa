/*
 * Hands each delivered block on by its sample format, then either only measures its peak or
 * converts it in chunks and queues the result. A refused block is lost and counted, and the total
 * is logged when the feed ends.
 */
#include "audio/feed.hpp"

#include "audio/device.hpp"
#include "lib/log.hpp"

namespace zel::audio {

namespace {
// 64 queued blocks, one held by the consumer and seven in transit make 72.
constexpr std::size_t pool_blocks = 72;
} // namespace

Feed::Feed(std::shared_ptr<ChannelCounters> counters, const StreamFormat& format, const std::optional<Sink>& sink)
    : counters_(std::move(counters)), format_(format.format) {
    if (!sink) return;
    sender_ = sink->sender;
    converter_.emplace(format.channels, format.sample_rate, sink->rate, sink->gain);
    // Enough for a full queue, the block the consumer holds and a few being handed over.
    pool_ = BlockPool::make(converter_->max_out(), pool_blocks);
}

Feed::~Feed() {
    if (const auto n = dropped(); n > 0) log::warn("audio", "blocos de áudio descartados", {{"blocks", n}});
}

void Feed::on_block(const void* data, std::size_t samples) noexcept {
    counters_->deliveries.fetch_add(1, std::memory_order_relaxed);
    switch (format_) {
    case SampleFormat::F32: on_samples(std::span(static_cast<const float*>(data), samples)); break;
    case SampleFormat::I16: on_samples(std::span(static_cast<const std::int16_t*>(data), samples)); break;
    case SampleFormat::U16: on_samples(std::span(static_cast<const std::uint16_t*>(data), samples)); break;
    case SampleFormat::Other: break;
    }
}

template <class S>
void Feed::on_samples(std::span<const S> samples) noexcept {
    if (!converter_) {
        raise_level(counters_->level, peak_of(samples));
        return;
    }
    // Large deliveries (after a stall) go through in pieces, so the buffers never grow.
    while (!samples.empty()) {
        const auto n = std::min(samples.size(), converter_->max_chunk());
        send_chunk(samples.first(n));
        samples = samples.subspan(n);
    }
}

template <class S>
void Feed::send_chunk(std::span<const S> chunk) noexcept {
    raise_level(counters_->level, converter_->convert(chunk));
    const auto out = converter_->out();
    // The chunk's peak has already been counted, even when it yields no output.
    if (out.empty()) return;
    Block block = pool_->take();
    block.assign(out.begin(), out.end());
    if (sender_.try_send(std::move(block)) == lib::SendStatus::sent) return;
    auto n = dropped_.load(std::memory_order_relaxed);
    // Load and store suffice because only the delivering thread writes the counter; the check
    // makes it stay at UINT32_MAX instead of wrapping to 0.
    if (n != UINT32_MAX) dropped_.store(n + 1, std::memory_order_relaxed);
    // Keeps first_drop_ from being raised again after take_first_drop has cleared it.
    if (!ever_dropped_) {
        ever_dropped_ = true;
        first_drop_.store(true, std::memory_order_relaxed);
    }
}

} // namespace zel::audio
