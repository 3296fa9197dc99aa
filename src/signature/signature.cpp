/*
 * Reads minisign public keys and signatures and checks data against them. The readers take a
 * file's text or the base64 of that text, and reduce both to fixed-size fields whose lengths are
 * checked before copying. A `Verifier` refuses a wrong algorithm or key id at the start, hashes
 * the data as it comes, and at the end checks the data's signature and then the comment's. The
 * trusted comment is returned only when both hold; `comment_token` and `trusted_field` just pick
 * values out of such a text and verify nothing.
 */
#include "signature/signature.hpp"

#include "lib/base64.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"

#include <sodium.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zel::signature {

namespace {

// No space at the end here, so an empty comment still matches. The trusted prefix below includes
// its space, because what follows must be exactly the bytes that were signed.
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t hash_bytes = crypto_generichash_BYTES_MAX; // 64: BLAKE2b-512

using lib::trim;

// A base64 line of a key or signature text: the one strict codec, white space around it aside.
std::optional<std::string> decode(std::string_view text) { return lib::base64_decode<std::string>(trim(text)); }

// The lines of a text, without their "\n" or "\r\n".
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. A final line break adds no empty line,
    // but a blank line in the middle counts: "a\n\nb\n" gives three lines, and the callers compare
    // exact counts.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// Reads N bytes without looking at the length, so callers check the size first.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& out, std::string_view bytes) {
    std::memcpy(out.data(), bytes.data(), N);
}

SignatureResult<PublicKey> key_from_line(std::string_view line) {
    auto bytes = decode(line);
    // Algorithm, key id and key: 42 bytes, cut at offsets 0, 2 and 10 below.
    if (!bytes || bytes->size() != 2 + 8 + 32) return SignatureError(SignatureError::Kind::BadKey);
    if (bytes->compare(0, 2, "Ed") != 0) return SignatureError(SignatureError::Kind::BadKey, "algoritmo da chave");
    PublicKey key;
    copy_into(key.id, std::string_view(*bytes).substr(2, 8));
    copy_into(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

SignatureResult<PublicKey> key_from_file(std::string_view text) {
    auto lines = lines_of(trim(text));
    // Only the prefix of the first line is checked; the rest of that comment is free text and is
    // ignored.
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return SignatureError(SignatureError::Kind::BadKey);
    return key_from_line(trim(lines[1]));
}

SignatureResult<Signature> signature_from_file(std::string_view text) {
    auto lines = lines_of(trim(text));
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return SignatureError(SignatureError::Kind::BadSignature);
    auto first = decode(lines[1]);
    auto second = decode(lines[3]);
    // These lengths are what make the copies below stay within the decoded bytes. The algorithm is
    // not judged here, so that `Verifier::start` can name a legacy or unknown one in its own
    // error.
    if (!first || first->size() != 2 + 8 + 64 || !second || second->size() != 64)
        return SignatureError(SignatureError::Kind::BadSignature);
    Signature sig;
    copy_into(sig.algorithm, std::string_view(*first).substr(0, 2));
    copy_into(sig.key_id, std::string_view(*first).substr(2, 8));
    copy_into(sig.signature, std::string_view(*first).substr(10, 64));
    // Kept as it stands, trailing blanks included, since `finish` checks a signature over these
    // exact bytes.
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    copy_into(sig.comment_signature, *second);
    return sig;
}

} // namespace

std::string SignatureError::message() const {
    std::string text;
    switch (kind_) {
    case Kind::NoKey: text = "nenhuma chave pública configurada: nada assinado é aceito"; break;
    case Kind::BadKey: text = "a chave pública não é uma chave minisign"; break;
    case Kind::BadSignature: text = "a assinatura não é uma assinatura minisign"; break;
    case Kind::LegacyAlgorithm: text = "assinatura no formato antigo (sem hash), não aceita"; break;
    case Kind::UnknownAlgorithm: text = "algoritmo de assinatura desconhecido"; break;
    case Kind::OtherKey: text = "assinado por outra chave"; break;
    case Kind::Mismatch: text = "a assinatura não confere com o arquivo"; break;
    case Kind::ForgedComment: text = "o comentário confiável da assinatura foi alterado"; break;
    case Kind::Read: text = "não deu para ler o arquivo assinado"; break;
    }
    if (!detail_.empty()) text += ": " + detail_;
    return text;
}

// Boost's result type finds this by argument-dependent lookup when a value is asked of a result
// that holds an error.
void throw_exception_from_error(const SignatureError& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

void ensure_sodium() {
    // The static runs the initialisation once, even when threads arrive together. If it throws,
    // the next call tries again.
    static const bool ready = [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium não iniciou");
        return true;
    }();
    (void)ready;
}

std::string PublicKey::id_text() const {
    // minisign shows the id as a little-endian 64-bit number.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Goes from the last byte to the first, high half of each byte first: an id of bytes 01 02 03
    // 04 05 06 07 08 reads "0807060504030201".
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        out += digits[*it >> 4];
        out += digits[*it & 15];
    }
    return out;
}

SignatureResult<PublicKey> read_public_key(std::string_view text) {
    ensure_sodium();
    text = trim(text);
    // An empty setting gets its own error, so having no key can be told from having a broken one.
    if (text.empty()) return SignatureError(SignatureError::Kind::NoKey);
    if (text.starts_with(untrusted_prefix)) return key_from_file(text);
    auto decoded = decode(text);
    if (!decoded) return SignatureError(SignatureError::Kind::BadKey);
    // Base64 may hide a whole key file or be the bare key line. The two cannot be confused: a bare
    // key decodes to bytes that begin with "Ed", never with the comment prefix.
    if (std::string_view(*decoded).starts_with(untrusted_prefix)) return key_from_file(*decoded);
    return key_from_line(text);
}

SignatureResult<Signature> read_signature(std::string_view text) {
    ensure_sodium();
    text = trim(text);
    if (text.starts_with(untrusted_prefix)) return signature_from_file(text);
    auto decoded = decode(text);
    // Unlike a key, a signature has no bare one-line form, as all four lines are needed. Empty
    // text ends here too.
    if (!decoded || !std::string_view(*decoded).starts_with(untrusted_prefix))
        return SignatureError(SignatureError::Kind::BadSignature);
    return signature_from_file(*decoded);
}

struct Verifier::State {
    PublicKey key;
    Signature signature;
    crypto_generichash_state hash;
    bool finished = false;
};

Verifier::Verifier(std::unique_ptr<State> state) : state_(std::move(state)) {}
Verifier::Verifier(Verifier&&) noexcept = default;
Verifier& Verifier::operator=(Verifier&&) noexcept = default;
Verifier::~Verifier() = default;

SignatureResult<Verifier> Verifier::start(const PublicKey& key, const Signature& signature) {
    ensure_sodium();
    const std::string_view algorithm(reinterpret_cast<const char*>(signature.algorithm.data()), 2);
    // Legacy signatures cover the data itself rather than its hash, so they cannot be checked from
    // a stream; they get an error of their own.
    if (algorithm == "Ed") return SignatureError(SignatureError::Kind::LegacyAlgorithm);
    if (algorithm != "ED") return SignatureError(SignatureError::Kind::UnknownAlgorithm);
    // The id is only a label, compared to give a clearer error than a failed check. The proof is
    // the signature check in `finish`.
    if (signature.key_id != key.id) {
        // A throwaway key, used only to print the signature's id in the same form; its key bytes
        // are not used.
        PublicKey signer;
        signer.id = signature.key_id;
        return SignatureError(SignatureError::Kind::OtherKey, signer.id_text() + " em vez de " + key.id_text());
    }
    auto state = std::make_unique<State>();
    state->key = key;
    state->signature = signature;
    crypto_generichash_init(&state->hash, nullptr, 0, hash_bytes);
    return Verifier(std::move(state));
}

void Verifier::update(std::span<const unsigned char> data) {
    // An empty span may carry a null pointer, and it would add nothing to the hash anyway.
    if (!data.empty()) crypto_generichash_update(&state_->hash, data.data(), data.size());
}

SignatureResult<std::string> Verifier::finish() {
    if (state_->finished) throw std::logic_error("Verifier::finish chamado duas vezes");
    // Set before the checks, so a failed verification cannot be repeated either; the hash state is
    // spent after the final call.
    state_->finished = true;
    unsigned char digest[hash_bytes];
    crypto_generichash_final(&state_->hash, digest, sizeof digest);
    const auto& sig = state_->signature;
    // The signed message is the 64-byte digest, not the data. This check comes first, so altered
    // data is reported as `Mismatch` even when the comment is intact.
    if (crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, state_->key.key.data()) != 0)
        return SignatureError(SignatureError::Kind::Mismatch);
    // The trusted comment is signed together with the data's signature.
    std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
    // Same order as in `signature_file`: the signature's raw bytes, then the comment.
    signed_comment += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.comment_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), state_->key.key.data()) != 0)
        return SignatureError(SignatureError::Kind::ForgedComment);
    return sig.trusted_comment;
}

SignatureResult<std::string> verify_file(const std::filesystem::path& file, const PublicKey& key,
                                         const Signature& signature) {
    // A refused algorithm or a foreign key returns here, before the file is opened.
    ZEL_TRY(auto check, Verifier::start(key, signature));
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SignatureError(SignatureError::Kind::Read, std::strerror(errno));
    // The file passes through this one buffer in pieces of at most 256 KiB, so its size does not
    // affect memory use.
    std::vector<unsigned char> buffer(256 * 1024);
    for (;;) {
        auto n = ::read(fd, buffer.data(), buffer.size());
        // A signal interrupted the read before any data came; nothing is lost by trying again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because `close` may change `errno`.
            int err = errno;
            ::close(fd);
            return SignatureError(SignatureError::Kind::Read, std::strerror(err));
        }
        if (n == 0) break;
        check.update(std::span<const unsigned char>(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return check.finish();
}

// Finds the first `key=value` word. With key "version", the comment "build=7 version=1.2" gives
// "1.2". The split is at the first equals sign, so "a=b=c" asked for "a" gives "b=c", and words
// without the sign are passed over.
std::optional<std::string> comment_token(std::string_view comment, std::string_view key) {
    std::size_t i = 0;
    while (i < comment.size()) {
        // Past white space, then to the next white space.
        std::size_t start = i, next = i;
        while (next < comment.size()) {
            // `next_char` moves the position it is given, so a copy is moved and taken over only
            // when the character belongs to the run. Whole UTF-8 characters are stepped over this
            // way, never parts of one.
            std::size_t after = next;
            if (!lib::utf8::is_space(lib::utf8::next_char(comment, after))) break;
            next = after;
        }
        start = next;
        std::size_t end = start;
        while (end < comment.size()) {
            std::size_t after = end;
            if (lib::utf8::is_space(lib::utf8::next_char(comment, after))) break;
            end = after;
        }
        i = end;
        const auto token = comment.substr(start, end - start);
        const auto eq = token.find('=');
        if (eq != std::string_view::npos && token.substr(0, eq) == key) return std::string(token.substr(eq + 1));
    }
    return std::nullopt;
}

// Items are separated by tabs and written `key:value`, so values may hold spaces and further
// colons. For "timestamp:5\tversion:1.0" and key "version", the first item fails, 12 characters
// are removed and "1.0" is returned.
std::optional<std::string> trusted_field(std::string_view comment, std::string_view key) {
    while (true) {
        auto tab = comment.find('\t');
        auto item = comment.substr(0, tab);
        // The length test keeps the index in range, and the colon test rejects longer names: key
        // "time" does not match "timestamp:5".
        if (item.size() > key.size() && item.starts_with(key) && item[key.size()] == ':')
            return std::string(item.substr(key.size() + 1));
        if (tab == std::string_view::npos) return std::nullopt;
        comment.remove_prefix(tab + 1);
    }
}

} // namespace zel::signature
