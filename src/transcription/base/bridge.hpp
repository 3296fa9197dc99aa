#pragma once
// The bridge between a recording and its room socket. The recording writes into two fixed
// input queues (audio blocks from the mixer; message texts, the first being the hints); two
// pumps move each item to whatever socket queues the bridge points at. A reconnection only
// swaps those targets, so the recording's senders never change and nothing already queued
// in the inputs is lost.
//
//   auto bridge = std::make_shared<transcription::Bridge>();
//   bridge->retarget(conn.audio, conn.text);                 // point at the socket
//   auto inputs = transcription::start_bridge(app, bridge);  // the pumps run from here
//   mix::spawn(app, rate, inputs.audio);  note_sender = inputs.text;
//   …after a reconnection: bridge->retarget(new_conn.audio, new_conn.text);
//   …socket given up:       bridge->drop_targets();
//
// Send limits: a block waits at most 0.5 s and a text 2 s for room in the socket's queue,
// then it is dropped; without a target every item is dropped (audio recorded while the
// socket is down is lost, not buffered). When the audio input ends (the mixer ended) the
// bridge closes: the targets are dropped, which closes the socket, and `retarget` refuses from
// then on.
#include "audio/block.hpp"
#include "lib/app_handle.hpp"
#include "stt/stt.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace zel::transcription {

inline constexpr std::size_t bridge_input_capacity = 64;
inline constexpr std::chrono::milliseconds audio_send_limit{500};
inline constexpr std::chrono::milliseconds text_send_limit{2000};

class Bridge {
public:
    // Installs new targets (copies of the senders; the caller keeps its own). No text sender
    // leaves the text target absent. False, and nothing installed, once the bridge is closed.
    bool retarget(const stt::AudioSender& audio, const std::optional<stt::TextSender>& text);
    // Drops both targets.
    void drop_targets();
    bool closed() const { return closed_.load(); }

    // The current targets (for the pumps).
    std::optional<stt::AudioSender> audio_target() const;
    std::optional<stt::TextSender> text_target() const;
    // The audio input ended: close, then drop the targets.
    void close();

private:
    mutable std::mutex audio_mutex_;
    std::optional<stt::AudioSender> audio_;
    mutable std::mutex text_mutex_;
    std::optional<stt::TextSender> text_;
    std::atomic<bool> closed_{false};
};

struct BridgeInputs {
    audio::BlockSender audio; // for the mixer
    stt::TextSender text;     // the recording's note sender
};

// Creates the two input queues and starts the audio pump (on the runtime's audio lane) and the
// text pump (on its workers).
BridgeInputs start_bridge(const lib::AppHandle& app, std::shared_ptr<Bridge> bridge);

} // namespace zel::transcription
