#pragma once
// The one check of detached minisign signatures (Ed25519 over the BLAKE2b-512 hash of the
// data), for release packages and plug-in engine packages alike.
//
//   auto key = signature::read_public_key(embedded_key);          // the key file, its base64, or its key line
//   auto sig = signature::read_signature(manifest_signature);     // the .minisig text, or its base64
//   auto check = signature::Verifier::start(*key, *sig);          // refuses another key or the legacy form at once
//   while (…) check->update(chunk);                                // the data as it streams by, any chunking
//   auto trusted = check->finish();                                // the trusted comment, once both signatures hold
//   signature::trusted_field(*trusted, "version");                 // "1.0.28" from "…\tversion:1.0.28"
//
// Only the prehashed form ("ED") is accepted: the legacy form ("Ed") signs the whole data
// and would need it whole in memory. Nothing here reads the trusted comment's meaning; the
// caller decides what it must say.
#include "domain/result.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel::signature {

class SignatureError {
public:
    enum class Kind {
        NoKey,            // the key is empty: nothing can be verified, so nothing is accepted
        BadKey,           // the key is not a minisign public key
        BadSignature,     // the signature text is not a minisign signature
        LegacyAlgorithm,  // signed in the legacy whole-data form
        UnknownAlgorithm,
        OtherKey,         // signed by another key (its id differs)
        Mismatch,         // the data is not what was signed
        ForgedComment,    // the trusted comment is not what was signed
        Read,             // the data could not be read
    };

    SignatureError() = default;
    SignatureError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {} // NOLINT

    Kind kind() const { return kind_; }
    // A short Portuguese sentence for the log and for the caller's error text.
    std::string message() const;

    friend bool operator==(const SignatureError& a, const SignatureError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_ = Kind::BadSignature;
    std::string detail_;
};

[[noreturn]] void throw_exception_from_error(const SignatureError& e, const boost::source_location& loc);

template <class T>
using SignatureResult = zel::Result<T, SignatureError>;

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
    KeyId id{};
    std::array<unsigned char, 32> key{};

    // The id as minisign prints it: 16 upper-case hex digits.
    std::string id_text() const;
};

struct Signature {
    std::array<unsigned char, 2> algorithm{};
    KeyId key_id{};
    std::array<unsigned char, 64> signature{};       // over the BLAKE2b-512 hash of the data
    std::string trusted_comment;                     // after "trusted comment: "
    std::array<unsigned char, 64> comment_signature{}; // over `signature` then the trusted comment
};

// A public key: the two-line key file, the standard base64 of that file (as a build setting
// holds it), or its second line alone. Empty text is `NoKey`.
[[nodiscard]] SignatureResult<PublicKey> read_public_key(std::string_view text);

// A signature: the four-line signature file, or the standard base64 of that file.
[[nodiscard]] SignatureResult<Signature> read_signature(std::string_view text);

// Checks data against a signature as it streams by; `finish` once, at the end.
class Verifier {
public:
    [[nodiscard]] static SignatureResult<Verifier> start(const PublicKey& key, const Signature& signature);

    Verifier(Verifier&&) noexcept;
    Verifier& operator=(Verifier&&) noexcept;
    ~Verifier();

    void update(std::span<const unsigned char> data);
    void update(std::string_view data) {
        update(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    }
    // The trusted comment, when the data and the comment are what the key signed.
    [[nodiscard]] SignatureResult<std::string> finish();

private:
    struct State;
    explicit Verifier(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A whole file, read in pieces.
[[nodiscard]] SignatureResult<std::string> verify_file(const std::filesystem::path& file, const PublicKey& key,
                                                       const Signature& signature);

// The value of "<key>:<value>" among the tab-separated items of a trusted comment.
std::optional<std::string> trusted_field(std::string_view comment, std::string_view key);

// The value of the first "<key>=<value>" token of a trusted comment whose tokens are split at
// white space (Unicode's); the value runs to the token's end and may hold "=". None when no
// token has that key.
std::optional<std::string> comment_token(std::string_view comment, std::string_view key);

// libsodium, set up once (any thread).
void ensure_sodium();

} // namespace zel::signature
