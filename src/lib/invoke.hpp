#pragma once
// The seam between the window shells and the application's dispatcher.
// A shell reads each frame of a page once, turns a call into a `Call` and hands it to the
// dispatcher the application gave it, which answers exactly once through `respond`, from
// whichever thread finishes it. The shell writes the answer's frame once, at its edge.
//
// Included only by the shells and the dispatcher: it carries parsed JSON values.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    // Set once the page that sent the call has gone (its socket closed, its window reloaded or
    // closed): a call that has not started by then never runs, and nobody hears an answer.
    std::shared_ptr<const std::atomic<bool>> page_gone;
};

// Whether the page that sent `call` has gone.
inline bool page_gone(const Call& call) { return call.page_gone && call.page_gone->load(); }

using InvokeHandler = std::function<void(Call)>;

} // namespace zel::lib
