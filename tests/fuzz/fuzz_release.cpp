// What the updater reads from the release host before anything is installed: the release
// manifest, and the minisign texts of a signature and of a public key. The first byte picks
// which; the rest is the text.
//
// Properties: nothing crashes; a manifest that offers a release offers one strictly newer
// than the running version, at an address the HTTP client may fetch, with a signature; a
// signature that reads is checked against a fixed key and a fixed text without harm, and the
// check refuses it unless it names that key.
#include "backend/http.hpp"
#include "signature/signature.hpp"
#include "updater/manifest.hpp"

#include "quiet_log.hpp"
#include "fuzz/require.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using zel::fuzz::require;

namespace {

using namespace zel;

// A fixed key (an id of 0x5a bytes, a zero public key) that the fuzzer can name but not sign with.
signature::PublicKey fixed_key() {
    signature::PublicKey key;
    key.id.fill(0x5a);
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        backend::set_loopback_http_allowed(false);
        const auto running = *config::parse_semver("1.0.27");
        auto release = updater::read_manifest(text, "linux-x86_64", running);
        if (release) {
            require(running < release->semver);
            require(backend::url_allowed(release->url));
            require(!release->signature.empty());
        } else {
            require(!release.error().message().empty());
        }
        break;
    }
    case 1: {
        auto sig = signature::read_signature(text);
        if (!sig) break;
        auto check = signature::Verifier::start(fixed_key(), *sig);
        if (!check) {
            require(sig->key_id != fixed_key().id || sig->algorithm[0] != 'E' || sig->algorithm[1] != 'D');
            break;
        }
        check->update(text);
        (void)check->finish();
        break;
    }
    default: {
        auto key = signature::read_public_key(text);
        if (key) require(!key->id_text().empty());
        break;
    }
    }
    return 0;
}
