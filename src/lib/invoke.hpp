#pragma once
// The seam between the window shells and the application's dispatcher.
// A shell reads each frame of a page once, turns a call into a `Call` and hands it to the
// dispatcher the application gave it, which answers exactly once through `respond`, from
// whichever thread finishes it. The shell writes the answer's frame once, at its edge.
//
// Included only by the shells and the dispatcher: it carries parsed JSON values.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace zel::lib {

using Json = nlohmann::ordered_json;

struct Reply {
    bool ok = false;
    // ok: the result (null when the command has none); otherwise the rejection value
    // (usually a string holding a short code).
    Json value;
};

struct Call {
    std::string command;      // the command name as the page sent it
    Json args;                // the arguments object as the page sent it (anything else reads as {})
    std::string window_label; // the label of the calling window ("main", "buddy", …)
    std::uint64_t page = 0;   // the shell's number for this load of that window's page
    std::function<void(Reply)> respond;
    // The call carried a raw byte body instead of a JSON object (no command accepts one).
    bool bytes_payload = false;
    // The size of the page's frame it came in: a large call gives the memory it used back to
    // the system once it is answered.
    std::size_t frame_bytes = 0;
};

using InvokeHandler = std::function<void(Call)>;

} // namespace zel::lib
