#include "shell/pages.hpp"

#include "config/assets.hpp"
#include "domain/json/strict.hpp"
#include "lib/base64.hpp"
#include "lib/log.hpp"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace zel::shell {

std::optional<InterfaceFile> interface_file(std::string_view path) {
    if (path.empty() || path == "/") path = "/index.html";
    auto asset = config::interface_assets().find(path);
    if (!asset) return std::nullopt;
    auto text = config::decompress(*asset);
    if (!text) {
        log::error("zel::shell", "arquivo da interface corrompido", {{"caminho", std::string(path)}});
        return std::nullopt;
    }
    return InterfaceFile{std::make_shared<const std::string>(std::move(*text)), std::string(asset->mime),
                         asset->mime.starts_with("text/html")};
}

namespace {

// The id at the start of a frame the bridge wrote ({"id":<integer>, …}), for frames that do
// not read as JSON (a text cut inside a character, nesting past the reader's limit): they
// are still answered.
std::optional<lib::Json> leading_id(std::string_view frame) {
    std::size_t i = 0;
    auto skip = [&] {
        while (i < frame.size() && (frame[i] == ' ' || frame[i] == '\n' || frame[i] == '\r' || frame[i] == '\t')) ++i;
    };
    auto expect = [&](std::string_view text) {
        skip();
        if (frame.substr(i, text.size()) != text) return false;
        i += text.size();
        return true;
    };
    if (!expect("{") || !expect("\"id\"") || !expect(":")) return std::nullopt;
    skip();
    std::size_t start = i;
    if (i < frame.size() && frame[i] == '-') ++i;
    while (i < frame.size() && frame[i] >= '0' && frame[i] <= '9' && i - start < 18) ++i;
    if (i == start || (i == start + 1 && frame[start] == '-')) return std::nullopt;
    if (i < frame.size() && frame[i] >= '0' && frame[i] <= '9') return std::nullopt; // too long to be ours
    return lib::Json(std::stoll(std::string(frame.substr(start, i - start))));
}

std::string answer_frame(const lib::Json& id, bool ok, lib::Json value) {
    lib::Json frame = lib::Json::object();
    frame["id"] = id;
    frame[ok ? "ok" : "err"] = std::move(value);
    return json::write(frame);
}

} // namespace

std::optional<lib::Call> decode_call(std::string frame, const std::string& window_label, std::uint64_t page,
                                     std::function<void(std::string)> send) {
    const auto frame_bytes = frame.size();
    // A file the frame carries as a long text becomes that argument's value in the frame's own
    // buffer, with no copy.
    auto value = json::parse_taking(frame, LONG_TEXT);
    if (!value) {
        if (auto id = leading_id(frame)) {
            log::warn("zel::shell", "mensagem da página ilegível", {{"error", value.error().message}});
            send(answer_frame(*id, false, lib::Json("mensagem inválida")));
        }
        return std::nullopt;
    }
    if (!value->is_object()) return std::nullopt;
    const auto* id = json::find(*value, "id");
    if (!id || !id->is_number()) return std::nullopt;
    const auto* cmd = json::find(*value, "cmd");
    auto* args = json::find(*value, "args");
    if (!cmd || !cmd->is_string() || (args && !args->is_object() && !args->is_null())) {
        send(answer_frame(*id, false, lib::Json("mensagem inválida")));
        return std::nullopt;
    }
    lib::Call call;
    call.command = cmd->get<std::string>();
    call.args = args && args->is_object() ? std::move(*args) : lib::Json::object();
    call.window_label = window_label;
    call.page = page;
    call.frame_bytes = frame_bytes;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    call.respond = [id = *id, answered, send = std::move(send)](lib::Reply reply) {
        if (answered->exchange(true)) return; // exactly once
        send(answer_frame(id, reply.ok, std::move(reply.value)));
    };
    return call;
}

std::string event_frame(std::string_view event, const lib::Json& payload) {
    lib::Json frame = lib::Json::object();
    frame["event"] = std::string(event);
    frame["payload"] = payload;
    return json::write(frame);
}

std::optional<std::string_view> keyed_frame(std::string_view message, std::string_view key) {
    auto colon = message.find(':');
    if (colon == std::string_view::npos || !same_secret(message.substr(0, colon), key)) return std::nullopt;
    return message.substr(colon + 1);
}

// From the kernel's generator directly: the first draw from OpenSSL's would set up its whole
// library (its configuration file, its generators) on the start's path to the first page.
std::string random_secret() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof(bytes)) {
        const auto n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("getrandom falhou");
        got += static_cast<std::size_t>(n);
    }
    std::string out = lib::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof(bytes)));
    ::explicit_bzero(bytes, sizeof(bytes));
    return out;
}

bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace zel::shell
