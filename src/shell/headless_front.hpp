#pragma once
// The headless shell's HTTP front without a socket, for the fuzzer: one raw request (bytes as
// a browser or a hostile local page would send them) goes through the same parser limits and
// the same checks of pages, files and "/ipc" as a real connection, with a given port and keys
// and a main window.
#include <string>
#include <string_view>

namespace zel::shell {

struct FrontAnswer {
    int status = 0;        // 0: the request did not parse; the connection would close unanswered
    bool upgraded = false; // a WebSocket upgrade that would be accepted
    std::string text;      // the whole response as sent (status line, headers, body)
};

FrontAnswer headless_front_answer(std::string_view raw, unsigned short port, std::string_view secret,
                                  std::string_view asset_key);

} // namespace zel::shell
