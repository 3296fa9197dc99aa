/*
 * Streams bytes through zlib and through OpenSSL's AES-256-GCM, and builds the whole-buffer calls
 * from the same streaming classes. Sealing goes Sealer::start, any number of seal calls, then
 * finish for the tag; opening goes Opener::start, open over the sealed bytes in order, then
 * verify. Each object keeps its library context between calls, so calls on it must follow that
 * order and must not overlap. Errors from either library collapse into unreadable(), which drops
 * the library's own code.
 */
#include "backup/container.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zel::backup {

namespace {

constexpr int LEVEL = 6;
constexpr std::size_t BLOCK = 32 * 1024;
constexpr int GZIP = 15 + 16; // 32 KiB window, gzip wrapper
constexpr std::size_t NONCE = 12;
// The magic's 6 bytes and the version byte; also the offset of the nonce, so 7 + 12 must stay
// equal to HEADER, 19.
constexpr std::size_t AAD = 7;
// zlib counts a call's input and output in 32-bit lengths.
constexpr std::size_t LARGEST_CHUNK = 1u << 30;

// Owns one OpenSSL cipher context. The allocation can give null, which both start methods test
// before use; copying is deleted because two owners would free the same pointer.
struct Ctx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Ctx() = default;
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;
    ~Ctx() { EVP_CIPHER_CTX_free(ctx); }
};

// GCM enciphers and deciphers in place a piece at a time; OpenSSL counts a call in ints.
template <class F>
bool in_pieces(std::span<std::uint8_t> bytes, F&& step) {
    while (!bytes.empty()) {
        const auto n = std::min<std::size_t>(bytes.size(), LARGEST_CHUNK);
        int len = 0;
        // Counter mode gives back as many bytes as it takes, so any other length counts as failure
        // even when the call reports success.
        if (step(bytes.data(), static_cast<int>(n), &len) != 1 || static_cast<std::size_t>(len) != n) return false;
        bytes = bytes.subspan(n);
    }
    return true;
}

} // namespace

std::uint64_t inflate_limit(std::uint64_t gzip_bytes) {
    constexpr std::uint64_t FLOOR = 64ull << 20;
    constexpr std::uint64_t RATIO = 200;
    const auto max = std::numeric_limits<std::uint64_t>::max();
    // Tests before multiplying, so the sum below cannot wrap; a size too large for it gets the
    // maximum. A 1 MiB stream may inflate to 64 + 200 = 264 MiB.
    if (gzip_bytes > (max - FLOOR) / RATIO) return max;
    return FLOOR + RATIO * gzip_bytes;
}

// ---- Deflater -----------------------------------------------------------------------------

struct Deflater::State {
    z_stream z{};
    bool ok = false;
    std::array<unsigned char, BLOCK> out{};
    ~State() {
        if (ok) deflateEnd(&z);
    }
};

Deflater::Deflater() : z_(std::make_unique<State>()) {
    z_->ok = deflateInit2(&z_->z, LEVEL, Z_DEFLATED, GZIP, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::~Deflater() = default;

namespace {

// Runs deflate over the pending input with `flush`, handing each output block on.
BackupResult<void> deflate_into(z_stream& z, std::array<unsigned char, BLOCK>& block, int flush, const Sink& out) {
    // A full block means zlib may hold more, so the loop calls again; without a flush, only a
    // block left partly empty shows that the input is used up.
    for (;;) {
        z.next_out = block.data();
        z.avail_out = static_cast<uInt>(block.size());
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) return unreadable();
        const auto made = block.size() - z.avail_out;
        // A sink that returns false ends here as unreadable; a caller with a more exact reason
        // must keep it itself.
        if (made > 0 && !out(std::span<const std::uint8_t>(block.data(), made))) return unreadable();
        if (flush == Z_FINISH) {
            if (rc == Z_STREAM_END) return {};
            if (made == 0) return unreadable(); // no progress
        } else if (z.avail_out != 0) {
            return {}; // every byte of input taken
        }
    }
}

} // namespace

BackupResult<void> Deflater::write(std::span<const std::uint8_t> in, const Sink& out) {
    if (!z_->ok) return unreadable();
    while (!in.empty()) {
        const auto n = std::min(in.size(), LARGEST_CHUNK);
        z_->z.next_in = const_cast<Bytef*>(in.data());
        z_->z.avail_in = static_cast<uInt>(n);
        auto r = deflate_into(z_->z, z_->out, Z_NO_FLUSH, out);
        if (!r) return r;
        in = in.subspan(n);
    }
    return {};
}

// Call once, after the last write: no input can follow Z_FINISH. Without it the output has no
// trailer and lacks whatever deflate still buffers.
BackupResult<void> Deflater::finish(const Sink& out) {
    if (!z_->ok) return unreadable();
    z_->z.next_in = nullptr;
    z_->z.avail_in = 0;
    return deflate_into(z_->z, z_->out, Z_FINISH, out);
}

// ---- Inflater -----------------------------------------------------------------------------

struct Inflater::State {
    z_stream z{};
    bool ok = false;
    ~State() {
        if (ok) inflateEnd(&z);
    }
};

Inflater::Inflater(std::uint64_t limit) : z_(std::make_unique<State>()), limit_(limit) {
    z_->ok = inflateInit2(&z_->z, GZIP) == Z_OK;
}

Inflater::~Inflater() = default;

// Takes at most 1 GiB of the piece and does not report the rest, so callers must cut larger input
// first, as inflate does. It replaces the pending input, so call it only when hungry.
void Inflater::feed(std::span<const std::uint8_t> in) {
    z_->z.next_in = const_cast<Bytef*>(in.data());
    z_->z.avail_in = static_cast<uInt>(std::min(in.size(), LARGEST_CHUNK));
}

bool Inflater::hungry() const { return !ended_ && z_->z.avail_in == 0; }

bool Inflater::ended() const { return ended_; }

BackupResult<std::size_t> Inflater::read(std::span<std::uint8_t> out) {
    if (!z_->ok) return unreadable();
    if (ended_ || out.empty()) return std::size_t{0};
    // Never more than the limit allows, plus one byte to tell a stream that goes past it.
    const auto room = limit_ - std::min(limit_, inflated_);
    // With a limit of 10 and 10 bytes already out, room is 0 and past is 1: a stream that ends
    // there still gets its trailer read, while an eleventh byte fails below. At the largest room
    // the + 1 would wrap to 0, so it is left out.
    const auto past = room == std::numeric_limits<std::uint64_t>::max() ? room : room + 1;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>({out.size(), past, LARGEST_CHUNK}));
    z_->z.next_out = out.data();
    z_->z.avail_out = static_cast<uInt>(want);
    const int rc = inflate(&z_->z, Z_NO_FLUSH);
    // Z_BUF_ERROR with nothing made only says that zlib needs more input; it passes as 0 bytes,
    // and hungry() tells the caller to feed.
    const auto made = want - z_->z.avail_out;
    // A bad header, bad data or a wrong trailer.
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && made == 0)) return unreadable();
    inflated_ += made;
    if (inflated_ > limit_) return unreadable();
    if (rc == Z_STREAM_END) ended_ = true;
    return made;
}

// ---- Sealer and Opener --------------------------------------------------------------------

struct Sealer::Cipher : Ctx {};
struct Opener::Cipher : Ctx {};

Sealer::Sealer() = default;
// A moved-from Sealer has no cipher, so seal and finish must not be called on it.
Sealer::Sealer(Sealer&&) noexcept = default;
Sealer& Sealer::operator=(Sealer&&) noexcept = default;
Sealer::~Sealer() = default;

BackupResult<Sealer> Sealer::start(std::span<const std::uint8_t> key, std::uint8_t version) {
    Sealer s;
    // 1. The nonce.
    std::uint8_t* nonce = s.header_.data() + AAD;
    // GCM's protection breaks down if a nonce repeats under one key, so each start draws a new one
    // and a failed draw stops the sealing.
    if (RAND_bytes(nonce, static_cast<int>(NONCE)) != 1) return unreadable();
    // 2.
    if (key.size() != KEY_SIZE) return unreadable();
    // 3.
    std::memcpy(s.header_.data(), MAGIC.data(), MAGIC.size());
    s.header_[6] = version;
    s.cipher_ = std::make_unique<Cipher>();
    auto* c = s.cipher_->ctx;
    int len = 0;
    // The order matters: cipher, nonce length, then key and nonce together. The last call has a
    // null output, which passes the header bytes as authenticated data; it must come before any
    // payload.
    if (!c || EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE), nullptr) != 1 ||
        EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(c, nullptr, &len, s.header_.data(), static_cast<int>(AAD)) != 1)
        return unreadable();
    return s;
}

BackupResult<void> Sealer::seal(std::span<std::uint8_t> bytes) {
    auto* c = cipher_->ctx;
    if (!in_pieces(bytes, [c](std::uint8_t* p, int n, int* len) { return EVP_EncryptUpdate(c, p, len, p, n); }))
        return unreadable();
    return {};
}

BackupResult<Tag> Sealer::finish() {
    auto* c = cipher_->ctx;
    Tag tag{};
    std::array<std::uint8_t, 16> rest{};
    int len = 0;
    // The tag exists only after the final call, so the two stay in this order. GCM has no bytes
    // left to write there; rest only satisfies the call.
    if (EVP_EncryptFinal_ex(c, rest.data(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG), tag.data()) != 1)
        return unreadable();
    return tag;
}

Opener::Opener() = default;
Opener::Opener(Opener&&) noexcept = default;
Opener& Opener::operator=(Opener&&) noexcept = default;
Opener::~Opener() = default;

BackupResult<Opener> Opener::start(std::span<const std::uint8_t> key, std::span<const std::uint8_t> header) {
    if (key.size() != KEY_SIZE || header.size() < HEADER) return unreadable();
    Opener o;
    o.cipher_ = std::make_unique<Cipher>();
    auto* c = o.cipher_->ctx;
    int len = 0;
    // Mirrors Sealer::start step by step; the same 7 header bytes must go in as authenticated
    // data, or the tag will not match.
    if (!c || EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE), nullptr) != 1 ||
        EVP_DecryptInit_ex(c, nullptr, nullptr, key.data(), header.data() + AAD) != 1 ||
        EVP_DecryptUpdate(c, nullptr, &len, header.data(), static_cast<int>(AAD)) != 1)
        return unreadable();
    return o;
}

BackupResult<void> Opener::open(std::span<std::uint8_t> bytes) {
    auto* c = cipher_->ctx;
    if (!in_pieces(bytes, [c](std::uint8_t* p, int n, int* len) { return EVP_DecryptUpdate(c, p, len, p, n); }))
        return unreadable();
    return {};
}

BackupResult<void> Opener::verify(std::span<const std::uint8_t> tag) {
    auto* c = cipher_->ctx;
    Tag copy{};
    if (tag.size() != copy.size()) return unreadable();
    std::copy(tag.begin(), tag.end(), copy.begin());
    std::array<std::uint8_t, 16> rest{};
    int len = 0;
    // The expected tag must be set before the final call, which compares it and fails on a
    // mismatch.
    if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG), copy.data()) != 1 ||
        EVP_DecryptFinal_ex(c, rest.data(), &len) != 1)
        return unreadable();
    return {};
}

// ---- Whole buffers ------------------------------------------------------------------------

BackupResult<Bytes> deflate(std::string_view dump) {
    Bytes out;
    const Sink append = [&out](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    };
    Deflater gzip;
    ZEL_CHECK(gzip.write(std::span(reinterpret_cast<const std::uint8_t*>(dump.data()), dump.size()), append));
    ZEL_CHECK(gzip.finish(append));
    return out;
}

BackupResult<std::string> inflate(std::span<const std::uint8_t> gzip, std::size_t limit) {
    Inflater inflater(limit);
    std::string out;
    std::array<std::uint8_t, BLOCK> buffer{};
    while (!inflater.ended()) {
        if (inflater.hungry()) {
            // Input that ends before the stream does.
            if (gzip.empty()) return unreadable();
            const auto n = std::min(gzip.size(), LARGEST_CHUNK);
            inflater.feed(gzip.first(n));
            gzip = gzip.subspan(n);
        }
        ZEL_TRY(auto got, inflater.read(buffer));
        out.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
    return out;
}

// The payload comes by value because it is enciphered in place; a caller that moves it in spares a
// copy.
BackupResult<Bytes> seal_payload(std::span<const std::uint8_t> key, std::uint8_t version, Bytes payload) {
    // 1-3.
    ZEL_TRY(auto sealer, Sealer::start(key, version));
    // 4. In place.
    ZEL_CHECK(sealer.seal(payload));
    ZEL_TRY(auto tag, sealer.finish());
    // 5.
    Bytes out;
    out.reserve(payload.size() + HEADER + TAG);
    out.insert(out.end(), sealer.header().begin(), sealer.header().end());
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

BackupResult<Bytes> open_payload(std::span<const std::uint8_t> key, std::span<const std::uint8_t> container) {
    // 1-4.
    if (container.size() < HEADER) return unreadable();
    if (!std::equal(MAGIC.begin(), MAGIC.end(), container.begin())) return unreadable();
    if (key.size() != KEY_SIZE) return unreadable();
    if (container.size() < HEADER + TAG) return unreadable();
    // 5.
    ZEL_TRY(auto opener, Opener::start(key, container.first(HEADER)));
    // What lies between header and tag: a container of 135 bytes holds 100 sealed ones, and one of
    // 35 holds none. The length test above keeps the subtraction from wrapping.
    const auto sealed = container.subspan(HEADER, container.size() - HEADER - TAG);
    Bytes out(sealed.begin(), sealed.end());
    // The tag can be checked only once everything is deciphered, so out holds plaintext before it
    // is proven.
    if (!opener.open(out) || !opener.verify(container.last(TAG))) {
        // Nothing of an unauthenticated plaintext leaves.
        OPENSSL_cleanse(out.data(), out.size());
        return unreadable();
    }
    // 6.
    return out;
}

// Needs no key, so it can run before one is chosen; the tag is not checked here, and the version
// is proven only when the container is opened.
std::optional<std::uint8_t> key_version(std::span<const std::uint8_t> container) {
    if (container.size() < HEADER || !std::equal(MAGIC.begin(), MAGIC.end(), container.begin())) return std::nullopt;
    return container[6];
}

} // namespace zel::backup
