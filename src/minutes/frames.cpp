#include "minutes/frames.hpp"

#include "domain/json/strict.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"

#include <algorithm>

namespace zel::minutes {

void read_frame(std::string_view bytes, const std::function<void(lib::Json)>& on_value) {
    // Invalid or incomplete sequences become U+FFFD: the frame is whole, so only bytes the
    // backend really got wrong do.
    const std::string frame = lib::utf8::encode(lib::utf8::decode(bytes));
    std::string_view rest(frame);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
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
    pending_.append(chunk);
    std::size_t start = 0;
    for (;;) {
        // A "\n\n" may straddle the previous read: look again from its last byte.
        const auto from = std::max(start, searched_ > 0 ? searched_ - 1 : 0);
        const auto end = pending_.find("\n\n", from);
        if (end == std::string::npos) break;
        const std::size_t length = end + 2 - start;
        if (length > max_frame_bytes_) return false;
        read_frame(std::string_view(pending_).substr(start, length), on_value);
        start = end + 2;
        searched_ = start;
    }
    pending_.erase(0, start);
    searched_ = pending_.size();
    return pending_.size() <= max_frame_bytes_;
}

} // namespace zel::minutes
