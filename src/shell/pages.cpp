#include "shell/pages.hpp"

#include "config/assets.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <map>
#include <mutex>

namespace zel::shell {

namespace {

std::mutex files_mutex;
std::map<std::string, InterfaceFile, std::less<>>& files() {
    static std::map<std::string, InterfaceFile, std::less<>> map;
    return map;
}

} // namespace

std::optional<InterfaceFile> interface_file(std::string_view path) {
    if (path.empty() || path == "/") path = "/index.html";
    {
        std::lock_guard lock(files_mutex);
        if (auto it = files().find(path); it != files().end()) return it->second;
    }
    auto asset = config::interface_assets().find(path);
    if (!asset) return std::nullopt;
    auto text = config::decompress(*asset);
    if (!text) {
        log::error("zel::shell", "arquivo da interface corrompido", {{"caminho", std::string(path)}});
        return std::nullopt;
    }
    InterfaceFile file{std::make_shared<const std::string>(std::move(*text)), std::string(asset->mime),
                       asset->mime.starts_with("text/html")};
    std::lock_guard lock(files_mutex);
    return files().try_emplace(std::string(path), std::move(file)).first->second;
}

std::optional<lib::Call> decode_call(std::string_view frame, const std::string& window_label,
                                     std::function<void(std::string)> send) {
    auto value = json::parse(frame);
    if (!value || !value->is_object()) return std::nullopt;
    const auto* id = json::find(*value, "id");
    if (!id || !id->is_number()) return std::nullopt;
    std::string id_text = json::write(*id);
    const auto* cmd = json::find(*value, "cmd");
    const auto* args = json::find(*value, "args");
    if (!cmd || !cmd->is_string() || (args && !args->is_object() && !args->is_null())) {
        send("{\"id\":" + id_text + ",\"err\":" + json::write(lib::Json("mensagem inválida")) + "}");
        return std::nullopt;
    }
    lib::Call call;
    call.command = cmd->get<std::string>();
    call.args_json = args && args->is_object() ? json::write(*args) : std::string("{}");
    call.window_label = window_label;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    call.respond = [id_text, answered, send = std::move(send)](lib::Reply reply) {
        if (answered->exchange(true)) return; // exactly once
        std::string body = reply.json.empty() ? std::string("null") : reply.json;
        if (!lib::Json::accept(body)) {
            log::error("zel::shell", "resposta de comando não é JSON", {});
            reply.ok = false;
            body = json::write(lib::Json("resposta inválida"));
        }
        send("{\"id\":" + id_text + (reply.ok ? ",\"ok\":" : ",\"err\":") + body + "}");
    };
    return call;
}

std::string event_frame(std::string_view event, const lib::Json& payload) {
    lib::Json frame = lib::Json::object();
    frame["event"] = std::string(event);
    frame["payload"] = payload;
    return json::write(frame);
}

std::string random_secret() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) throw std::runtime_error("RAND_bytes falhou");
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned char b : bytes) {
        bits = (bits << 8) | b;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += alphabet[(bits >> count) & 63];
        }
    }
    if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
    OPENSSL_cleanse(bytes, sizeof(bytes));
    return out;
}

bool same_secret(std::string_view a, std::string_view b) {
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace zel::shell
