#include "transcription/base/bridge.hpp"

#include "lib/channel.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"

namespace zel::transcription {

namespace asio = boost::asio;

bool Bridge::retarget(const stt::AudioSender& audio, const std::optional<stt::TextSender>& text) {
    stt::AudioSender audio_copy = audio;
    std::optional<stt::TextSender> text_copy = text;
    {
        // Checked under the audio lock, which `close` also takes: a swap racing the end of
        // the audio never installs a target that would keep the socket open.
        std::lock_guard lock(audio_mutex_);
        if (closed_.load()) return false;
        audio_ = std::move(audio_copy);
    }
    std::lock_guard lock(text_mutex_);
    text_ = std::move(text_copy);
    return true;
}

void Bridge::drop_targets() {
    std::optional<stt::AudioSender> old_audio;
    std::optional<stt::TextSender> old_text;
    {
        std::lock_guard lock(audio_mutex_);
        old_audio.swap(audio_);
    }
    {
        std::lock_guard lock(text_mutex_);
        old_text.swap(text_);
    }
}

void Bridge::close() {
    {
        std::lock_guard lock(audio_mutex_);
        closed_.store(true);
    }
    drop_targets();
}

std::optional<stt::AudioSender> Bridge::audio_target() const {
    std::lock_guard lock(audio_mutex_);
    return audio_;
}

std::optional<stt::TextSender> Bridge::text_target() const {
    std::lock_guard lock(text_mutex_);
    return text_;
}

namespace {

asio::awaitable<void> pump_audio(std::shared_ptr<Bridge> bridge, audio::BlockReceiver input) {
    // Frames with no socket to take them (between rooms, while reconnecting) or that a stalled
    // socket did not take in time are lost: said when a run of losses starts and in total.
    std::uint64_t lost = 0;
    bool losing = false;
    while (auto block = co_await input.receive()) {
        auto target = bridge->audio_target();
        auto status = lib::SendStatus::closed;
        if (target) {
            {
                // The pump waits again right after: the socket's writer takes the block on
                // this thread (the audio lane's), which the block's arrival woke anyway.
                lib::WakeOnThisThread here;
                status = target->offer(*block);
            }
            if (status == lib::SendStatus::full) status = co_await target->send_for(std::move(*block), audio_send_limit);
        }
        if (status == lib::SendStatus::sent) {
            losing = false;
            continue;
        }
        ++lost;
        if (!losing) {
            losing = true;
            log::warn("transcription", target ? "áudio perdido: a sala não recebeu a tempo" : "áudio perdido: sem sala",
                      {{"lost_frames", lost}});
        }
    }
    if (lost > 0) log::warn("transcription", "quadros de áudio perdidos na gravação", {{"frames", lost}});
    bridge->close();
}

asio::awaitable<void> pump_text(std::shared_ptr<Bridge> bridge, lib::Receiver<std::string> input, std::stop_token end) {
    // The recording holds the input's senders until it stops; the application's end stops
    // the pump as well.
    lib::Ending ending(std::move(end));
    for (;;) {
        co_await lib::ready_any(input, ending.receiver());
        if (!input.ready()) co_return;
        auto text = co_await input.receive();
        if (!text) co_return;
        auto target = bridge->text_target();
        if (!target) continue;
        (void)co_await target->send_for(std::move(*text), text_send_limit);
    }
}

} // namespace

BridgeInputs start_bridge(const lib::AppHandle& app, std::shared_ptr<Bridge> bridge) {
    // The audio pump runs on the audio lane beside the mixer, which wakes it directly (under
    // `WakeOnThisThread`); a sender on any other thread wakes it without allocating.
    auto [audio_tx, audio_rx] = lib::channel<audio::Block>(bridge_input_capacity, lib::Wakes::real_time);
    auto [text_tx, text_rx] = lib::channel<std::string>(bridge_input_capacity);
    app.runtime().spawn_audio(pump_audio(bridge, std::move(audio_rx)));
    app.spawn(pump_text(bridge, std::move(text_rx), app.runtime().root_stop()));
    return {std::move(audio_tx), std::move(text_tx)};
}

} // namespace zel::transcription
