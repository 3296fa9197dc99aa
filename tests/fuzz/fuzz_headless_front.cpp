// The headless shell's HTTP front, as a hostile local page or program would reach it: raw
// request bytes through the same parser limits and checks as a real connection.
//
// Properties: the secret never appears in an answer (the cookie holds the asset key); a page
// or a file is served only to a request that carries the secret or the asset key, and the
// WebSocket only to one that carries the secret.
#include "shell/headless_front.hpp"

#include "quiet_log.hpp"
#include "fuzz/require.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using zel::fuzz::require;

namespace {

constexpr unsigned short port = 4242;
constexpr std::string_view secret = "SEGREDOsegredo0123456789-_SEGREDOsegredo01";
constexpr std::string_view asset_key = "ARQUIVOSarquivos0123456789-_ARQUIVOSarquiv";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    auto answer = zel::shell::headless_front_answer(request, port, secret, asset_key);
    require(answer.text.find(secret) == std::string::npos);
    const bool has_secret = request.find(secret) != std::string_view::npos;
    const bool has_key = request.find(asset_key) != std::string_view::npos;
    if (answer.upgraded) require(has_secret);
    if (answer.status >= 200 && answer.status < 300) require(has_secret || has_key);
    // The cookie, when set, carries the asset key.
    if (auto at = answer.text.find("Set-Cookie: "); at != std::string::npos)
        require(answer.text.compare(at + 12, 11 + asset_key.size(), "zel_k_4242=" + std::string(asset_key)) == 0);
    return 0;
}
