#pragma once
// The generation stream: server-sent events cut by the AI client's framer (`agents::BlockCutter`:
// one UTF-8 text across chunks, a frame ending at the first "\n\n" or "\r\n\r\n"). Each line of
// a frame that starts with exactly "data:" gives the JSON value after it. Text after the last
// separator is never looked at.
//
//   FrameReader frames(limits.frame_bytes);
//   if (!frames.feed(chunk, [&](lib::Json value) { emit(value); })) …   // a frame over the cap
#include "agents/stream.hpp"
#include "lib/events.hpp"

#include <cstddef>
#include <functional>
#include <string_view>

namespace zel::minutes {

class FrameReader {
public:
    explicit FrameReader(std::size_t max_frame_bytes) : max_frame_bytes_(max_frame_bytes), blocks_(max_frame_bytes) {}

    // Adds what arrived and hands over the value of every accepted data line of each frame
    // it completes, in order. False once a frame has grown past the cap (nothing more is read).
    bool feed(std::string_view chunk, const std::function<void(lib::Json)>& on_value);

private:
    std::size_t max_frame_bytes_;
    agents::BlockCutter blocks_;
    bool too_large_ = false;
};

// The values of one decoded frame's data lines, in order (what `FrameReader` hands over for it).
void read_frame(std::string_view frame, const std::function<void(lib::Json)>& on_value);

} // namespace zel::minutes
