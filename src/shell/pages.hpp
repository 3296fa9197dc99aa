#pragma once
// What both shells share about pages: the interface files they serve and the frames that
// carry calls, answers and events between a page and the core.
//
// Frames are JSON texts, one object each:
//   page → core  {"id": <number>, "cmd": "<name>", "args": {...}}
//   core → page  {"id": <number>, "ok": <result>} | {"id": <number>, "err": <error value>}
//                {"event": "<name>", "payload": <value>}
#include "lib/events.hpp"
#include "lib/invoke.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zel::shell {

struct InterfaceFile {
    std::shared_ptr<const std::string> body;
    std::string mime;
    bool page = false; // an HTML page: served with the content security policy
};

// A file of the embedded interface by absolute path ("/" is "/index.html"), decompressed for
// this request. Nothing is kept: a page loads each file once, and a copy kept for the whole run
// (the script bundle alone is over a megabyte) would cost more than decompressing it again.
std::optional<InterfaceFile> interface_file(std::string_view path);

// Reads a page's call frame once into a call of `window_label` (its page `page`) whose answer
// goes back through `send` as an answer frame, written once (from any thread). A frame that is
// not a call gives none; one that cannot be read but shows the bridge's id is answered with
// "mensagem inválida". A long text in the frame (a file as base64) becomes its argument's
// value in the frame's own buffer, with no copy (`json::parse_taking`).
std::optional<lib::Call> decode_call(std::string frame, const std::string& window_label, std::uint64_t page,
                                     std::function<void(std::string)> send);

// Texts of at least this many bytes are taken out of a frame without a copy.
inline constexpr std::size_t LONG_TEXT = 1 << 20;

std::string event_frame(std::string_view event, const lib::Json& payload);

// The GTK shell's bridge messages are "<key>:<frame>": the frame of a message that carries
// `key`, or none (the message is dropped unanswered).
std::optional<std::string_view> keyed_frame(std::string_view message, std::string_view key);

// 32 random bytes in base64url without padding.
std::string random_secret();
// Compares two secrets in constant time (for equal lengths).
bool same_secret(std::string_view a, std::string_view b);

} // namespace zel::shell
