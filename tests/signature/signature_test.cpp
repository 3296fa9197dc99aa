/*
 * Signs data with freshly generated key pairs, alters one part of the result at a time, and checks
 * which error kind comes back. Most checks of signed data go through verify(), which parses the
 * signature text, starts a Verifier for the key, feeds it the bytes in chunks and takes the
 * verdict from finish(); an error at an earlier step ends the run there. Success yields the
 * trusted comment, so the tests also compare that text. Key files, whole-file verification and the
 * fields of the trusted comment have tests of their own.
 */
#include "lib/base64.hpp"
#include "signature/sign.hpp"
#include "signature/signature.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <optional>
#include <string>

namespace zel::signature {
namespace {

using Kind = SignatureError::Kind;

// At 100,000 bytes the data takes 25 updates with the default 4,096-byte piece, the last one
// short, so verification crosses many chunk borders.
const std::string data = [] {
    std::string s;
    for (int i = 0; i < 100'000; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}();

// Verifies `text` against `key`, feeding the data in `piece`-byte chunks.
SignatureResult<std::string> verify(const PublicKey& key, std::string_view signature_text, std::string_view bytes,
                                    std::size_t piece = 4096) {
    auto sig = read_signature(signature_text);
    if (!sig) return sig.error();
    auto check = Verifier::start(key, *sig);
    if (!check) return check.error();
    // substr clips the last piece to what is left. Empty data makes no update at all and finish()
    // judges the empty message. The piece must be above zero, or the loop would not advance.
    for (std::size_t at = 0; at < bytes.size(); at += piece) check->update(bytes.substr(at, piece));
    return check->finish();
}

// The signature file with one of its four lines replaced.
std::string with_line(const std::string& file, int index, const std::string& line) {
    // Lines count from 0: the untrusted comment, the data signature, the trusted comment and the
    // comment's signature. Each line is copied up to its newline, so text after the last newline
    // would be dropped, and an index past the end changes nothing.
    std::string out;
    int i = 0;
    std::size_t start = 0;
    for (std::size_t nl = file.find('\n'); nl != std::string::npos; nl = file.find('\n', start), ++i) {
        out += (i == index ? line : file.substr(start, nl - start)) + "\n";
        start = nl + 1;
    }
    return out;
}

TEST(Signature, CasesOfOneSignedPackage) {
    auto pair = generate_key_pair();
    auto other = generate_key_pair();
    const std::string trusted = "timestamp:1700000000\tfile:zel-desktop.tar.gz\tversion:1.0.28";
    const auto good = sign(pair.secret_key, data, trusted);
    std::string tampered = data;
    // Flips the lowest bit of one byte: offset 51,234 holds 'o' (51,234 % 26 = 14), which becomes
    // 'n'. The length stays the same, so only the content can give the change away.
    tampered[51'234] ^= 0x01;
    const auto legacy = sign(pair.secret_key, data, trusted, Form::Legacy);
    const auto by_other = sign(other.secret_key, data, trusted);
    // The comment changed after signing: the data's own signature still holds.
    const auto forged = with_line(good, 2, "trusted comment: timestamp:1700000000\tversion:9.9.9");
    // The data signature of another file with this file's comment signature.
    const auto other_file = sign(pair.secret_key, "outro arquivo", trusted);
    const auto first_nl = other_file.find('\n');
    // Cuts out the second line of the other file's signature: it starts after the first newline,
    // and its length is the distance to the second newline less one.
    const auto swapped = with_line(good, 1, other_file.substr(first_nl + 1, other_file.find('\n', first_nl + 1) - first_nl - 1));
    struct Case {
        const char* name;
        std::string signature;
        std::string bytes;
        std::optional<Kind> error; // none: accepted
    };
    // Each refusal names its own kind, so the order of the checks matters too: a data signature
    // from another file must come out as Mismatch, not as ForgedComment. The three-line case
    // searches back from the character before the final newline, finds the end of the third line
    // and keeps everything through it.
    const Case cases[] = {
        {"valid", good, data, std::nullopt},
        {"valid, as base64 of the file", lib::base64_encode(good),
         data, std::nullopt},
        {"one byte flipped", good, tampered, Kind::Mismatch},
        {"one byte missing", good, data.substr(0, data.size() - 1), Kind::Mismatch},
        {"signed by another key", by_other, data, Kind::OtherKey},
        {"legacy whole-data form", legacy, data, Kind::LegacyAlgorithm},
        {"trusted comment edited", forged, data, Kind::ForgedComment},
        {"data signature of another file", swapped, data, Kind::Mismatch},
        {"unknown algorithm", with_line(good, 1, "RVgAAAAAAAAAAA=="), data, Kind::BadSignature},
        {"empty", "", data, Kind::BadSignature},
        {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), data, Kind::BadSignature},
        {"not base64", with_line(good, 3, "!!!!"), data, Kind::BadSignature},
        {"no trusted comment line", with_line(good, 2, "comment: x"), data, Kind::BadSignature},
    };
    for (const auto& c : cases) {
        auto got = verify(pair.public_key, c.signature, c.bytes);
        if (!c.error) {
            ASSERT_TRUE(got) << c.name << ": " << got.error().message();
            // The verified comment comes back without the "trusted comment: " label that its line
            // carries in the file, exactly as it was given to sign().
            EXPECT_EQ(*got, trusted) << c.name;
        } else {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().kind(), *c.error) << c.name << ": " << got.error().message();
        }
    }
}

TEST(Signature, UnknownAlgorithmIsRefusedBeforeReading) {
    auto pair = generate_key_pair();
    auto sig = read_signature(sign(pair.secret_key, data, "version:1"));
    ASSERT_TRUE(sig);
    // Changing the field after parsing reaches the check in Verifier::start() itself, whatever the
    // text reader accepts. The refusal comes before any data is fed.
    sig->algorithm = {'E', 'X'};
    auto check = Verifier::start(pair.public_key, *sig);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().kind(), Kind::UnknownAlgorithm);
}

TEST(Signature, ChunkingDoesNotMatter) {
    auto pair = generate_key_pair();
    auto sig = sign(pair.secret_key, data, "version:1.0.28");
    // 7 and 16,384 do not divide 100,000, so their last pieces are short (5 and 1,696 bytes);
    // data.size() hands over everything in one update.
    for (std::size_t piece : {1ul, 7ul, 16'384ul, data.size()}) EXPECT_TRUE(verify(pair.public_key, sig, data, piece)) << piece;
    EXPECT_TRUE(verify(pair.public_key, sign(pair.secret_key, "", "version:0"), ""));
}

TEST(Signature, PublicKeyForms) {
    auto pair = generate_key_pair();
    const auto file = public_key_file(pair.public_key);
    // The key line is 56 characters of base64, which is 42 bytes. It is taken without its newline,
    // to be read below as a bare key with no comment line.
    const auto line = file.substr(file.find('\n') + 1, 56);
    const auto base64 = public_key_base64(pair.public_key);
    // The build setting's form is 152 characters.
    EXPECT_EQ(base64.size(), 152u);
    EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key " + pair.public_key.id_text() + "\n"));
    for (const auto& text : {file, base64, line, "  " + base64 + "\n", file.substr(0, file.size() - 1)}) {
        auto key = read_public_key(text);
        ASSERT_TRUE(key) << text;
        EXPECT_EQ(key->id, pair.public_key.id);
        EXPECT_EQ(key->key, pair.public_key.key);
    }
    struct Refused {
        std::string text;
        Kind kind;
    };
    // NoKey means that nothing is left once blanks are ignored; BadKey means that there is text
    // but no usable key in it. A comment line alone already counts as text.
    const Refused refused[] = {
        {"", Kind::NoKey},
        {"   \n", Kind::NoKey},
        {"RWQ", Kind::BadKey},
        {"untrusted comment: x\n", Kind::BadKey},
        {"untrusted comment: x\n" + line.substr(0, 40) + "\n", Kind::BadKey},
        // A key line whose algorithm is not Ed25519.
        {"WFgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", Kind::BadKey},
        {"bm90IGEga2V5", Kind::BadKey},
    };
    for (const auto& r : refused) {
        auto key = read_public_key(r.text);
        ASSERT_FALSE(key) << r.text;
        EXPECT_EQ(key.error().kind(), r.kind) << r.text;
    }
}

TEST(Signature, WholeFileAndItsFailures) {
    auto pair = generate_key_pair();
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    auto dir = std::filesystem::temp_directory_path() / ("zel-signature-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = dir / "package.tar.gz";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // verify_file() opens the same path.
    std::ofstream(file, std::ios::binary) << data;
    auto sig = read_signature(sign(pair.secret_key, data, "version:1.0.28"));
    ASSERT_TRUE(sig);
    auto trusted = verify_file(file, pair.public_key, *sig);
    ASSERT_TRUE(trusted);
    EXPECT_EQ(*trusted, "version:1.0.28");
    auto missing = verify_file(dir / "none", pair.public_key, *sig);
    ASSERT_FALSE(missing);
    // A file that cannot be opened has its own kind, so a caller can tell it from a file whose
    // content does not match.
    EXPECT_EQ(missing.error().kind(), Kind::Read);
    std::filesystem::remove_all(dir);
}

TEST(Signature, TrustedCommentFields) {
    // Fields are separated by tabs and a key ends at its colon. A value runs up to the next tab,
    // which is why the space in "1.0.28 beta" stays part of it.
    const std::string comment = "timestamp:1700000000\tfile:zel-desktop-1.0.28.tar.gz\tversion:1.0.28\thashed";
    EXPECT_EQ(trusted_field(comment, "version"), "1.0.28");
    EXPECT_EQ(trusted_field(comment, "file"), "zel-desktop-1.0.28.tar.gz");
    EXPECT_EQ(trusted_field(comment, "hashed"), std::nullopt);   // a bare word has no value
    EXPECT_EQ(trusted_field(comment, "versio"), std::nullopt);   // whole keys only
    EXPECT_EQ(trusted_field("version:1.0.28 beta", "version"), "1.0.28 beta");
    EXPECT_EQ(trusted_field("", "version"), std::nullopt);
}

TEST(Signature, SecretKeyFileReadsBack) {
    auto pair = generate_key_pair();
    auto text = secret_key_file(pair.secret_key);
    auto back = read_secret_key(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, pair.secret_key.id);
    EXPECT_EQ(back->key, pair.secret_key.key);
    // A right-looking first line is not enough when the key data is short, and a public key file
    // is refused as a secret one.
    EXPECT_FALSE(read_secret_key("zel secret key\nAAAA\n"));
    EXPECT_FALSE(read_secret_key(public_key_file(pair.public_key)));
}

} // namespace
} // namespace zel::signature
