/*
 * Writes minisign keys and signatures with libsodium. Both signing forms end in `signature_file`,
 * which signs a message and then signs that signature together with the trusted comment. A
 * `Signer` hashes data as it arrives and passes on the digest as the message; `sign` drives one in
 * a single go, or signs the data itself for the legacy form. The layouts here must match what the
 * readers in signature.cpp take apart.
 */
#include "signature/sign.hpp"

#include "lib/base64.hpp"
#include "lib/trim.hpp"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace zel::signature {

namespace {

std::span<const unsigned char> bytes_of(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

std::string signature_file(const SecretKey& key, std::string_view algorithm, std::string_view message,
                           std::string_view trusted_comment, std::string_view untrusted_comment) {
    // This first signature covers only the message: neither the algorithm tag nor the key id that
    // are stored beside it is signed.
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         key.key.data());
    // Tag, id and signature make 2 + 8 + 64 = 74 bytes, the length `signature_from_file` insists
    // on.
    std::string first(algorithm);
    first.append(reinterpret_cast<const char*>(key.id.data()), key.id.size());
    first.append(reinterpret_cast<const char*>(sig), sizeof sig);
    // The second signature covers the 64 raw signature bytes and then the comment, which ties the
    // comment to this one message. The untrusted comment is covered by neither.
    std::string signed_comment(reinterpret_cast<const char*>(sig), sizeof sig);
    signed_comment += trusted_comment;
    unsigned char comment_sig[crypto_sign_BYTES];
    crypto_sign_detached(comment_sig, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                         signed_comment.size(), key.key.data());
    // Neither comment may hold a line break: the reader accepts exactly four lines.
    return "untrusted comment: " + std::string(untrusted_comment) + "\n" + lib::base64_encode(bytes_of(first)) + "\n" +
           "trusted comment: " + std::string(trusted_comment) + "\n" +
           lib::base64_encode(std::span<const unsigned char>(comment_sig, sizeof comment_sig)) + "\n";
}

} // namespace

KeyPair generate_key_pair() {
    ensure_sodium();
    KeyPair pair;
    crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
    // The id is random, not derived from the key. Both halves carry the same one, because
    // `Verifier::start` compares the signature's id with the public key's.
    randombytes_buf(pair.public_key.id.data(), pair.public_key.id.size());
    pair.secret_key.id = pair.public_key.id;
    return pair;
}

std::string public_key_file(const PublicKey& key) {
    // The key's tag is "Ed" for both signing forms; only signatures use "ED". With id and key the
    // line holds 42 bytes.
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key.id.data()), key.id.size());
    raw.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
    return "untrusted comment: minisign public key " + key.id_text() + "\n" + lib::base64_encode(bytes_of(raw)) + "\n";
}

std::string public_key_base64(const PublicKey& key) { return lib::base64_encode(bytes_of(public_key_file(key))); }

std::string secret_key_file(const SecretKey& key) {
    // Id first, then the key, 8 + 64 = 72 bytes with no algorithm tag; `read_secret_key` splits
    // them in the same order.
    std::string raw(reinterpret_cast<const char*>(key.id.data()), key.id.size());
    raw.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
    return "zel secret key\n" + lib::base64_encode(bytes_of(raw)) + "\n";
}

std::optional<SecretKey> read_secret_key(std::string_view text) {
    constexpr std::string_view head = "zel secret key\n";
    if (!text.starts_with(head)) return std::nullopt;
    auto raw = lib::base64_decode<std::string>(lib::trim(text.substr(head.size())));
    SecretKey key;
    // The exact length is checked before the copies below, which read that many bytes
    // unconditionally.
    if (!raw || raw->size() != key.id.size() + key.key.size()) return std::nullopt;
    std::memcpy(key.id.data(), raw->data(), key.id.size());
    std::memcpy(key.key.data(), raw->data() + key.id.size(), key.key.size());
    return key;
}

struct Signer::State {
    SecretKey key;
    crypto_generichash_state hash;
};

Signer::Signer(const SecretKey& key) : state_(std::make_unique<State>()) {
    ensure_sodium();
    state_->key = key;
    // No key and a 64-byte output, exactly as in `Verifier::start`; any difference would give
    // another digest and no signature would match.
    crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}
Signer::Signer(Signer&&) noexcept = default;
// Defaulted here because `State` is complete only in this file, and `unique_ptr` needs the full
// type to delete it.
Signer::~Signer() = default;

void Signer::update(std::string_view data) {
    crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

// Ends the hash, so it is to be called once, after the last `update`.
std::string Signer::finish(std::string_view trusted_comment, std::string_view untrusted_comment) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state_->hash, digest, sizeof digest);
    return signature_file(state_->key, "ED", std::string_view(reinterpret_cast<const char*>(digest), sizeof digest),
                          trusted_comment, untrusted_comment);
}

std::string sign(const SecretKey& key, std::string_view data, std::string_view trusted_comment, Form form) {
    if (form == Form::Legacy) return signature_file(key, "Ed", data, trusted_comment, "signature from zel");
    Signer signer(key);
    signer.update(data);
    return signer.finish(trusted_comment);
}

} // namespace zel::signature
