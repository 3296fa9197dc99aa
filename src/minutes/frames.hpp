#pragma once
// The generation stream, cut into frames on bytes: a frame ends at the first "\n\n" (only
// there: "\r\n\r\n" ends nothing). Each whole frame is decoded as UTF-8 (so a character
// split between two reads stays whole), and each of its lines that starts with exactly
// "data:" gives the JSON value after it. Text after the last "\n\n" is never looked at.
//
//   FrameReader frames(limits.frame_bytes);
//   if (!frames.feed(chunk, [&](lib::Json value) { emit(value); })) …   // a frame over the cap
#include "lib/events.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zel::minutes {

class FrameReader {
public:
    explicit FrameReader(std::size_t max_frame_bytes) : max_frame_bytes_(max_frame_bytes) {}

    // Adds what arrived and hands over the value of every accepted data line of each frame
    // it completes, in order. False once a frame has grown past the cap (nothing more is read).
    bool feed(std::string_view chunk, const std::function<void(lib::Json)>& on_value);

private:
    std::size_t max_frame_bytes_;
    std::string pending_;
    std::size_t searched_ = 0; // bytes of `pending_` known to hold no "\n\n"
};

// The values of one frame's data lines, in order (what `FrameReader` hands over for it).
void read_frame(std::string_view frame, const std::function<void(lib::Json)>& on_value);

} // namespace zel::minutes
