#include "audio/feed.hpp"

#include "audio/device.hpp"
#include "lib/log.hpp"


namespace zel::audio {

Feed::Feed(std::shared_ptr<ChannelCounters> counters, const StreamFormat& format, const std::optional<Sink>& sink)
    : counters_(std::move(counters)), format_(format.format), channels_(format.channels == 0 ? 1 : format.channels) {
    if (!sink) return;
    has_sink_ = true;
    sender_ = sink->sender;
    gain_ = sink->gain;
    resampler_.emplace(format.sample_rate, sink->rate);
    const std::size_t frames = std::max<std::uint32_t>(format.sample_rate / 10, 1);
    chunk_samples_ = frames * channels_;
    converted_.reserve(chunk_samples_);
    mono_.reserve(frames);
    resampler_->reserve(frames);
    out_.reserve(resampler_->max_out(frames));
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
    if (!has_sink_) {
        raise_level(counters_->level, peak_of(samples));
        return;
    }
    // Large deliveries (after a stall) go through in pieces, so the buffers never grow.
    while (!samples.empty()) {
        const auto n = std::min(samples.size(), chunk_samples_);
        send_chunk(samples.first(n));
        samples = samples.subspan(n);
    }
}

template <class S>
void Feed::send_chunk(std::span<const S> chunk) noexcept {
    convert_into(chunk, converted_);
    raise_level(counters_->level, peak_of(std::span<const float>(converted_)));
    const std::vector<float>* mono = &converted_;
    if (channels_ >= 2) {
        downmix(converted_, channels_, gain_, mono_);
        mono = &mono_;
    } else if (gain_ != 1.0f) {
        apply_gain(converted_, gain_, mono_);
        mono = &mono_;
    }
    out_.clear();
    resampler_->process(*mono, out_);
    if (out_.empty()) return;
    if (sender_.try_send(Block(out_.begin(), out_.end())) == lib::SendStatus::sent) return;
    auto n = dropped_.load(std::memory_order_relaxed);
    if (n != UINT32_MAX) dropped_.store(n + 1, std::memory_order_relaxed);
    if (!ever_dropped_) {
        ever_dropped_ = true;
        first_drop_.store(true, std::memory_order_relaxed);
    }
}

} // namespace zel::audio
