#pragma once
// The seam between the window shells and the application's dispatcher.
// A shell turns every call of a page into a `Call` and hands it to `invoke_handler`,
// which answers it exactly once through `respond`, from whichever thread finishes it.
#include <functional>
#include <string>

namespace zel::lib {

struct Reply {
    bool ok = false;
    // ok: the result as JSON text ("null" when the command has none);
    // otherwise the error value as JSON text (usually a JSON string holding a short code).
    std::string json;
};

struct Call {
    std::string command;      // the command name as the page sent it
    std::string args_json;    // one JSON object of arguments, as text
    std::string window_label; // the label of the calling window ("main", "buddy", …)
    std::function<void(Reply)> respond;
    // The call carried a raw byte body instead of a JSON object (no command accepts one).
    bool bytes_payload = false;
};

// The application's dispatcher: immediate commands answer before it returns,
// asynchronous ones on the runtime later.
void invoke_handler(Call call);

} // namespace zel::lib
