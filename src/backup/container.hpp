#pragma once
// The backup container "ZELBK1" and its payload:
//
//   offset 0   6 bytes   "ZELBK1"
//          6   1 byte    version of the key that sealed it
//          7  12 bytes   nonce, fresh for every container
//         19   n bytes   the payload under AES-256-GCM (authenticated data: the first 7 bytes)
//     19 + n  16 bytes   the tag
//
// The payload is the gzip stream (level 6) of the dump's compact JSON text. A backup is made
// by `comprimir` then `cifrar`, read back by `decifrar` then `descomprimir`, each on whole
// buffers; the classes below do the same work a piece at a time, so that a backup of any size
// is sealed and opened in bounded memory (backup/stream.hpp). Every failure is
// `BackupUnreadable`; nothing is logged here.
#include "backup/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::backup {

// A text's bytes, as the container's readers and writers take them.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view MAGIC = "ZELBK1";
inline constexpr std::size_t KEY_SIZE = 32;
inline constexpr std::size_t HEADER = 19; // magic, version, nonce
inline constexpr std::size_t TAG = 16;

using Header = std::array<std::uint8_t, HEADER>;
using Tag = std::array<std::uint8_t, TAG>;

BackupResult<Bytes> deflate(std::string_view dump);
// `limite`: the most bytes the stream may inflate to.
BackupResult<std::string> inflate(std::span<const std::uint8_t> gzip,
                                       std::size_t limit = std::numeric_limits<std::size_t>::max());

BackupResult<Bytes> seal_payload(std::span<const std::uint8_t> key, std::uint8_t version, Bytes payload);
BackupResult<Bytes> open_payload(std::span<const std::uint8_t> key, std::span<const std::uint8_t> container);

// The key version a container names, when it has the magic and its header is whole.
std::optional<std::uint8_t> key_version(std::span<const std::uint8_t> container);

// The most a payload of `gzip_bytes` may inflate to. A dump's text compresses a few times
// over; a stream that inflates far beyond that is a bomb, refused before it costs time.
std::uint64_t inflate_limit(std::uint64_t gzip_bytes);

// ---- A piece at a time --------------------------------------------------------------------

// Takes the bytes a stage makes, as it makes them; false stops the stage (its call fails).
using Sink = std::function<bool(std::span<const std::uint8_t>)>;

// The gzip writer of `comprimir` (level 6, a plain header), fed a piece at a time.
class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    BackupResult<void> write(std::span<const std::uint8_t> in, const Sink& out);
    // The rest of the stream and its trailer.
    BackupResult<void> finish(const Sink& out);

private:
    struct State;
    std::unique_ptr<State> z_;
};

// The gzip reader of `descomprimir`: the stream goes in a piece at a time (`feed`), the
// inflated bytes come out into the caller's buffer (`read`), never more than `limit` in all.
// It stops at the end of the first member; what follows that is not read.
class Inflater {
public:
    explicit Inflater(std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The next piece of the stream; it must stay valid until `hungry()`.
    void feed(std::span<const std::uint8_t> in);
    // Every byte fed is taken and the stream has not ended: feed the next piece.
    bool hungry() const;
    // The stream ended, its trailer checked.
    bool ended() const;
    // Inflated bytes into `out`; how many (0 when hungry or ended). A bad header, bad data, a
    // wrong trailer or more than `limit` bytes fail.
    BackupResult<std::size_t> read(std::span<std::uint8_t> out);
    std::uint64_t inflated() const { return inflated_; }

private:
    struct State;
    std::unique_ptr<State> z_;
    std::uint64_t limit_;
    std::uint64_t inflated_ = 0;
    bool ended_ = false;
};

// AES-256-GCM of `cifrar`, a piece at a time: the header (with a fresh nonce), the payload
// enciphered in place piece by piece, then the tag.
class Sealer {
public:
    // Draws the nonce; a key of another length than 32 bytes fails.
    static BackupResult<Sealer> start(std::span<const std::uint8_t> key, std::uint8_t version);
    Sealer(Sealer&&) noexcept;
    Sealer& operator=(Sealer&&) noexcept;
    ~Sealer();

    const Header& header() const { return header_; }
    BackupResult<void> seal(std::span<std::uint8_t> bytes);
    BackupResult<Tag> finish();

private:
    Sealer();
    struct Cipher;
    std::unique_ptr<Cipher> cipher_;
    Header header_{};
};

// AES-256-GCM of `decifrar`, a piece at a time: the container's header, the ciphertext
// deciphered in place piece by piece, then the check of the tag. Deciphered bytes are not
// authentic until `verify` has passed.
class Opener {
public:
    // The header's length and magic are the caller's checks; a key of another length fails.
    static BackupResult<Opener> start(std::span<const std::uint8_t> key, std::span<const std::uint8_t> header);
    Opener(Opener&&) noexcept;
    Opener& operator=(Opener&&) noexcept;
    ~Opener();

    BackupResult<void> open(std::span<std::uint8_t> bytes);
    BackupResult<void> verify(std::span<const std::uint8_t> tag);

private:
    Opener();
    struct Cipher;
    std::unique_ptr<Cipher> cipher_;
};

} // namespace zel::backup
