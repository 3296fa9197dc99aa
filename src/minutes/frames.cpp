/*
 * Turns stream chunks into JSON values: feed gives each chunk to the block cutter, and read_frame
 * takes every frame within the cap apart for the caller's callback.
 */
#include "minutes/frames.hpp"

#include "domain/json/strict.hpp"
#include "lib/trim.hpp"

namespace zel::minutes {

void read_frame(std::string_view frame, const std::function<void(lib::Json)>& on_value) {
    std::string_view rest(frame);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Lines are split at "\n" alone, so CRLF input leaves a "\r" here: `data: {"a":1}\r`
        // becomes `data: {"a":1}`.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        constexpr std::string_view prefix = "data:";
        if (line.substr(0, prefix.size()) != prefix) continue;
        const auto data = lib::trim(line.substr(prefix.size()));
        if (data.empty()) continue;
        auto value = json::parse(data);
        if (!value) continue; // not one JSON value: skipped, the stream goes on
        on_value(json::without_repeats(*value));
    }
}

bool FrameReader::feed(std::string_view chunk, const std::function<void(lib::Json)>& on_value) {
    if (too_large_) return false;
    const bool fits = blocks_.feed(chunk, [&](std::string_view frame) {
        // Returning does not tell the cutter to stop, so any later frame of the same chunk is
        // dropped here. Values from frames before the oversized one have already been handed over.
        if (too_large_) return;
        if (frame.size() > max_frame_bytes_) {
            too_large_ = true;
            return;
        }
        read_frame(frame, on_value);
    });
    if (!fits) too_large_ = true;
    return !too_large_;
}

} // namespace zel::minutes
