// The frames between a page and the core, as both shells read and write them.
// Input: a page's frame (for the GTK shell, a bridge message "<key>:<frame>").
//
// Properties:
// - every call that carries an id gets exactly one answer, an error when it cannot be read,
//   and an answer frame is always JSON with the call's id;
// - the GTK shell takes a frame only under its own key;
// - an event frame reads back as its name and payload.
#include "domain/json/strict.hpp"
#include "shell/pages.hpp"

#include "quiet_log.hpp"
#include "fuzz/require.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using zel::fuzz::require;

namespace {

namespace json = zel::json;

constexpr std::string_view key = "chave-da-ponte-0123456789abcdefghijklmnopq";

// The answer frames one frame produced.
std::vector<std::string> read_frame(std::string_view frame, std::optional<zel::lib::Call>& call) {
    std::vector<std::string> sent;
    call = zel::shell::decode_call(std::string(frame), "main", 7, [&sent](std::string text) { sent.push_back(std::move(text)); });
    return sent;
}

const json::Value* id_of(const json::Value& frame) {
    const auto* id = json::find(frame, "id");
    return id && id->is_number() ? id : nullptr;
}

void check_answer(const std::string& text, const json::Value* expected_id) {
    auto answer = json::parse(text);
    require(answer && answer->is_object());
    const auto* id = json::find(*answer, "id");
    require(id != nullptr);
    if (expected_id) require(*id == *expected_id);
    require((json::find(*answer, "ok") != nullptr) != (json::find(*answer, "err") != nullptr));
}

// A frame as the bridge writes it, {"id":<integer>,…}, whatever follows (a text cut inside
// a character, nesting past the reader's limit).
bool written_by_the_bridge(std::string_view frame) {
    constexpr std::string_view head = "{\"id\":";
    if (!frame.starts_with(head)) return false;
    std::size_t digits = 0;
    while (head.size() + digits < frame.size() && frame[head.size() + digits] >= '0' && frame[head.size() + digits] <= '9')
        ++digits;
    return digits > 0 && digits <= 15 && head.size() + digits < frame.size() && frame[head.size() + digits] == ',';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message(reinterpret_cast<const char*>(data), size);

    // The GTK shell's key: a frame comes through only after exactly the key and ":".
    if (auto keyed = zel::shell::keyed_frame(message, key)) {
        require(message.size() > key.size() && message.substr(0, key.size()) == key && message[key.size()] == ':');
        require(keyed->data() == message.data() + key.size() + 1);
    }

    std::optional<zel::lib::Call> call;
    auto sent = read_frame(message, call);
    auto doc = json::parse(message);
    const json::Value* id = doc && doc->is_object() ? id_of(*doc) : nullptr;
    if (call) {
        require(sent.empty() && id != nullptr);
        require(call->window_label == "main" && call->page == 7 && call->args.is_object());
        // The command's answer, then a second one that must not be written.
        zel::lib::Reply reply{true, call->args};
        call->respond(reply);
        call->respond(zel::lib::Reply{false, zel::lib::Json("segunda")});
        require(sent.size() == 1);
        check_answer(sent.front(), id);
        auto answer = json::parse(sent.front());
        require(*json::find(*answer, "ok") == json::parse(json::write(call->args)).value());
    } else {
        // Not a call: answered once, with an error, when it shows an id; never twice. The
        // bridge's leading id counts only for a frame that does not read as JSON: one that reads
        // is answered by the id it reads with (a repeated "id" key leaves the last one).
        require(sent.size() <= 1);
        if (id || (!doc && written_by_the_bridge(message))) require(sent.size() == 1);
        for (const auto& text : sent) check_answer(text, id);
    }

    // Read taking its longest plain text (here from 4 bytes on, where frames take them from
    // 1 MiB): the same value, or the same refusal, as a plain reading.
    std::string taken(message);
    auto taking = json::parse_taking(taken, 4);
    require(taking.has_value() == doc.has_value());
    if (doc) {
        require(*taking == *doc);
    } else {
        require(taken == message);
        require(taking.error().message == doc.error().message);
    }

    // An event with this text as its name and, when it is JSON, as its payload.
    zel::lib::Json payload = doc ? json::without_repeats(*doc) : zel::lib::Json(std::string(message));
    auto event = json::parse(zel::shell::event_frame(message, payload));
    require(event && event->is_object());
    const auto* name = json::find(*event, "event");
    require(name && name->is_string());
    return 0;
}
