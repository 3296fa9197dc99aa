#pragma once
// Making minisign keys and signatures, for the release tool and for tests; the program itself
// only verifies (signature.hpp).
//
//   auto pair = signature::generate_key_pair();
//   signature::public_key_base64(pair.public_key);   // the form the build setting holds
//   signature::Signer s(pair.secret_key);  s.update(data);  s.finish("timestamp:…\tversion:1.0.28");
//
// The secret key is written in a plain form of our own ("zel secret key" and one base64
// line); keep it in a private file.
#include "signature/signature.hpp"

#include <string>
#include <string_view>

namespace zel::signature {

struct SecretKey {
    KeyId id{};
    std::array<unsigned char, 64> key{}; // libsodium's Ed25519 secret key (seed and public key)
};

struct KeyPair {
    PublicKey public_key;
    SecretKey secret_key;
};

KeyPair generate_key_pair();

// The two-line minisign public key file, and the standard base64 of that file.
std::string public_key_file(const PublicKey& key);
std::string public_key_base64(const PublicKey& key);

std::string secret_key_file(const SecretKey& key);
std::optional<SecretKey> read_secret_key(std::string_view text);

// Signs data as it streams by; `finish` answers the four-line signature file.
class Signer {
public:
    explicit Signer(const SecretKey& key);
    Signer(Signer&&) noexcept;
    ~Signer();
    void update(std::string_view data);
    std::string finish(std::string_view trusted_comment, std::string_view untrusted_comment = "signature from zel");

private:
    struct State;
    std::unique_ptr<State> state_;
};

enum class Form { Prehashed, Legacy };

// The signature file of `data` in one go; `Form::Legacy` signs the data itself (the old form
// that the verifier refuses).
std::string sign(const SecretKey& key, std::string_view data, std::string_view trusted_comment,
                 Form form = Form::Prehashed);

} // namespace zel::signature
