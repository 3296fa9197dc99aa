/*
 * Runs one audio channel, microphone or system output, on its own thread and keeps it going
 * through device errors. `Capture::open` picks the device and format, starts `run_channel` and
 * blocks until the first attempt answers through a promise. From then on the handle and the task
 * share a stop flag, which the handle sets and the task looks at around its sleeps. The task also
 * reads counters shared with the stream's callbacks on each tick, to report levels and to tell a
 * quiet stream from a dead one.
 */
#include "audio/capture.hpp"

#include "audio/device.hpp"
#include "audio/events.hpp"
#include "audio/layer.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/system_audio.hpp"

#include <atomic>
#include <chrono>
#include <future>

namespace zel::audio {

namespace {

using namespace std::chrono_literals;

constexpr auto tick = 80ms;
constexpr auto reopen_pause = 500ms;
constexpr std::uint32_t tick_ms = 80;
// Counted in whole ticks: 12 make 960 ms and are not enough, the 13th makes 1040 and the stream is
// dropped.
constexpr std::uint32_t dead_after_ms = 999; // an erring stream silent longer than this is dead
// Counted since audio last arrived: five re-opens are tried, and the sixth failure in a row gives
// the channel up.
constexpr unsigned max_attempts = 5;

// Holds at the maximum, so a very long silence does not wrap back to a small number.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// Everything the channel thread owns.
struct Channel {
    lib::AppHandle app;
    std::shared_ptr<Layer> layer;
    std::shared_ptr<Host> host;
    Device device;
    StreamFormat format;
    std::string name; // "mic" or "system"
    std::shared_ptr<std::atomic<bool>> stop;
    std::optional<Sink> sink;
    // Answered once, by the first attempt. Destroyed unanswered, it makes the wait in `open` throw
    // `future_error`.
    std::promise<std::optional<AudioError>> reply;
    // Made once per channel and shared with each new feed, so the counts carry on across re-opened
    // streams.
    std::shared_ptr<ChannelCounters> counters = std::make_shared<ChannelCounters>();

    // The handle was dropped, or the program is ending.
    bool stopping() const { return stop->load(std::memory_order_acquire) || app.stopping(); }
};

struct OpenStream {
    std::shared_ptr<Feed> feed;
    std::unique_ptr<Stream> stream; // declared last, dropped first: no callback runs once it is gone
};

zel::Result<OpenStream, AudioError> open_stream(Channel& ch) {
    const AudioError open_failed{AudioError::Kind::Open};
    // 1-3. A fresh feed for the format read at open time.
    if (ch.format.format == SampleFormat::Other) {
        log::warn("audio", "formato de amostra sem suporte", {{"other", ch.format.format_name}});
        return open_failed;
    }
    OpenStream open;
    // The sink is passed without being moved, since the next re-open needs it again.
    open.feed = std::make_shared<Feed>(ch.counters, ch.format, ch.sink);
    DataCallback data = [feed = open.feed](const void* block, std::size_t samples) { feed->on_block(block, samples); };
    ErrorCallback error = [counters = ch.counters, channel = ch.name, device = ch.device.name](const std::string& e) {
        log::warn("audio", "erro no stream de áudio", {{"channel", channel}, {"device", device}, {"error", e}});
        counters->raise_error();
    };
    // 4. Build it.
    auto built = ch.host->build_input_stream(ch.device, ch.format, std::move(data), std::move(error));
    if (!built) {
        log::warn("audio", "não deu para abrir o stream de áudio", {{"channel", ch.name}, {"error", built.error()}});
        return open_failed;
    }
    open.stream = std::move(*built);
    // 5. Start it.
    if (auto started = open.stream->play(); !started) {
        log::warn("audio", "não deu para iniciar o stream de áudio", {{"channel", ch.name}, {"error", started.error()}});
        return open_failed;
    }
    return open;
}

void channel_down(Channel& ch) {
    log::warn("audio", "desisti deste canal — ele não volta", {{"channel", ch.name}, {"device", ch.device.name}});
    lib::emit(ch.app, channel_down_event, ChannelDown{ch.name, ch.device.name, channel_down_error});
}

// The channel's thread: a task of its own, ticking on the one clock.
boost::asio::awaitable<void> run_channel(std::shared_ptr<Channel> owned) {
    // The stream, the feed and the sink's sender go before the count of running channels drops.
    struct Finish {
        std::shared_ptr<Channel>& channel;
        ~Finish() {
            // Taken out first: the reset below lets go of the channel, and with it of the
            // channel's own hold on the layer.
            auto layer = channel->layer;
            channel.reset();
            layer->channels.fetch_sub(1);
        }
    } finish{owned};
    Channel& ch = *owned;
    // 1.
    log::info("audio", "abrindo este dispositivo", {{"channel", ch.name}, {"device", ch.device.name}});
    unsigned attempts = 0;
    std::uint32_t silent_ms = 0;
    bool first = true;
    auto& counters = *ch.counters;
    for (;;) {
        // 2. Open a stream.
        auto opened = open_stream(ch);
        if (!opened) {
            if (first) {
                // A failed first attempt is not retried; the caller of `open` gets the error and
                // the channel ends.
                ch.reply.set_value(opened.error());
                co_return;
            }
            // Failed re-opens add to the same count as dead streams. Only delivered audio sets it
            // back to zero, so a stream that opens and dies without delivering cannot be retried
            // for ever.
            if (++attempts > max_attempts) {
                channel_down(ch);
                co_return;
            }
            // A stop asked for while re-opening ends the channel quietly.
            co_await lib::sleep_for(reopen_pause);
            if (ch.stopping()) co_return;
            continue;
        }
        if (first) {
            first = false;
            ch.reply.set_value(std::nullopt);
        } else {
            log::info("audio", "canal reaberto", {{"channel", ch.name}, {"device", ch.device.name}, {"tentativa", attempts}});
        }
        auto stream = std::move(*opened);

        // 3. Running.
        counters.error.store(false, std::memory_order_release);
        auto seen = counters.deliveries.load(std::memory_order_acquire);
        std::uint32_t stalled = 0;
        for (;;) {
            if (ch.stopping()) co_return; // the stream goes with `stream`
            co_await lib::sleep_for(tick);
            if (ch.stopping()) co_return;
            const float level = take_level(counters.level);
            // Sums whole ticks: three in a row at level zero report 240. It is declared outside
            // both loops, so a re-open does not restart it.
            silent_ms = level > 0 ? 0 : saturating_add(silent_ms, tick_ms);
            lib::emit(ch.app, level_event, Level{ch.name, level, silent_ms});
            if (stream.feed->take_first_drop()) log::warn("audio", "áudio chegando mais rápido do que o STT consome");
            const auto now = counters.deliveries.load(std::memory_order_acquire);
            if (now != seen) {
                seen = now;
                // Example: with `deliveries_at_error` at 10, a tick that sees 10 leaves the error
                // standing, and the ticks without deliveries after it count as stalled; a tick
                // that sees 11 clears it, as audio came after the error.
                attempts = 0;
                // Blocks that came before the error in this tick do not clear it.
                if (counters.error.load(std::memory_order_acquire) &&
                    now > counters.deliveries_at_error.load(std::memory_order_relaxed) &&
                    counters.error.exchange(false, std::memory_order_acq_rel))
                    stalled = 0;
                continue;
            }
            if (!counters.error.load(std::memory_order_acquire)) continue; // merely quiet: never re-opened
            stalled = saturating_add(stalled, tick_ms);
            if (stalled > dead_after_ms) break;
        }
        // The stream is dead: drop it and try again after a pause.
        stream.stream.reset();
        stream.feed.reset();
        if (++attempts > max_attempts) {
            channel_down(ch);
            co_return;
        }
        log::warn("audio", "o canal errou e parou de entregar — reabrindo",
                  {{"channel", ch.name}, {"device", ch.device.name}, {"tentativa", attempts}});
        co_await lib::sleep_for(reopen_pause);
        if (ch.stopping()) co_return;
    }
}

} // namespace

// A chosen id that does not parse, names another host or is not found falls back to the default,
// with a log line. The result is empty only when there is no default either.
std::optional<Device> choose_device(Host& host, Direction direction, const std::optional<std::string>& chosen) {
    auto fallback = [&] { return direction == Direction::Input ? host.default_input() : host.default_output(); };
    // 1.
    if (!chosen) return fallback();
    // 2.
    if (auto id = parse_device_id(*chosen); id && id->host == host.name()) {
        if (auto device = host.find(direction, id->local)) return device;
    }
    // 3.
    log::warn("audio", "dispositivo escolhido indisponível; usando o padrão do sistema");
    return fallback();
}

bool system_audio_supported(const lib::AppHandle& app) {
    auto layer = app.states().ensure<Layer>();
    // Only a yes is noted in the layer; a no is worked out again on the next call. The version
    // check comes first, so the host is not asked when the system is too old.
    if (layer->system_audio_seen()) return true;
    if (!lib::version_allows_system_audio()) return false;
    auto asked = layer->host();
    if (!asked->can_capture_output()) return false;
    layer->saw_system_audio(asked);
    return true;
}

int running_channels(const lib::AppHandle& app) { return app.states().ensure<Layer>()->channels.load(); }

Capture& Capture::operator=(Capture&& other) noexcept {
    if (this != &other) {
        // The channel held so far is told to stop, or it would run on with no handle left to end
        // it.
        close();
        stop_ = std::move(other.stop_);
    }
    return *this;
}

Capture::~Capture() { close(); }

// Only raises the flag and does not wait: the task sees it after its current tick or re-open
// pause, so `running_channels` may still count the channel for a while.
void Capture::close() noexcept {
    if (stop_) stop_->store(true, std::memory_order_release);
}

zel::Result<Capture, AudioError> Capture::open(const lib::AppHandle& app, const AudioSettings& settings,
                                                         bool system, std::optional<Sink> sink) {
    using Kind = AudioError::Kind;
    auto sound = app.states().ensure<Layer>();
    auto layer = sound->host();
    std::optional<Device> device;
    StreamFormat format;
    if (system) {
        // 1. System audio: supported, an output, its format.
        if (!system_audio_supported(app)) return AudioError{Kind::SystemAudioUnsupported};
        device = choose_device(*layer, Direction::Output, settings.output);
        if (!device) return AudioError{Kind::NoOutput};
        auto read = layer->default_format(*device);
        if (!read) return AudioError{Kind::Open};
        format = std::move(*read);
    } else {
        // 2. Microphone: the chosen one, else the default afresh when its format cannot be read.
        device = choose_device(*layer, Direction::Input, settings.input);
        if (!device) return AudioError{Kind::NoInput};
        auto read = layer->default_format(*device);
        if (!read) {
            log::warn("audio", "microfone escolhido não abriu; tentando o padrão do sistema", {{"error", read.error()}});
            // Only the microphone gets this second try; the system audio path gives up when its
            // format cannot be read.
            device = layer->default_input();
            if (!device) return AudioError{Kind::NoInput};
            read = layer->default_format(*device);
            if (!read) return AudioError{Kind::Open};
        }
        format = std::move(*read);
    }

    // 3. The channel's thread.
    auto channel = std::make_shared<Channel>(Channel{.app = app});
    channel->layer = sound;
    channel->host = layer;
    channel->device = std::move(*device);
    channel->format = std::move(format);
    channel->name = system ? "system" : "mic";
    channel->stop = std::make_shared<std::atomic<bool>>(false);
    channel->sink = std::move(sink);
    // The future and the flag are taken before the channel is moved into the task, which may
    // finish and destroy it at any moment.
    auto reply = channel->reply.get_future();
    auto stop = channel->stop;
    // Counted before the thread starts, since a task that fails at once already subtracts itself.
    sound->channels.fetch_add(1);
    try {
        app.runtime().spawn_on_own_thread(run_channel(std::move(channel)), system ? "zel-system" : "zel-mic");
    } catch (const std::system_error& e) {
        sound->channels.fetch_sub(1); // the task never started
        log::warn("audio", "não deu para abrir o stream de áudio",
                  {{"channel", system ? "system" : "mic"}, {"error", e.what()}});
        return AudioError{Kind::Open};
    }

    // 4. The first attempt's answer; a thread that ended without one counts as Open.
    try {
        if (auto failed = reply.get()) return *failed;
    } catch (const std::future_error&) {
        return AudioError{Kind::Open};
    }
    return Capture(std::move(stop));
}

} // namespace zel::audio
