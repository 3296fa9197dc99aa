#include "backup/stream.hpp"

#include "storage/store.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace zel::backup {

namespace {

constexpr std::size_t CHUNK = 64 * 1024;

BackupError stopped() { return BackupError::Kind::Network; }

// The payload of a spooled container, deciphered a piece at a time. Its end comes only once
// the tag has been checked.
class Payload {
public:
    // The container's checks before its key is used (length, magic), then the key's.
    static BackupResult<std::unique_ptr<Payload>> open(const Spool& in, std::span<const std::uint8_t> key) {
        if (in.size() < HEADER) return unreadable();
        Header header{};
        auto got = in.read_at(0, header);
        if (!got || *got != header.size()) return unreadable();
        if (!std::equal(MAGIC.begin(), MAGIC.end(), header.begin())) return unreadable();
        if (key.size() != KEY_SIZE) return unreadable();
        if (in.size() < HEADER + TAG) return unreadable();
        ZEL_TRY(auto opener, Opener::start(key, header));
        return std::unique_ptr<Payload>(new Payload(in, std::move(opener)));
    }

    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;
    ~Payload() { OPENSSL_cleanse(buffer_.data(), buffer_.size()); }

    std::uint64_t size() const { return end_ - HEADER; }

    // The next deciphered piece, valid until the next call; empty at the end of the payload,
    // once the tag has passed.
    BackupResult<std::span<const std::uint8_t>> next() {
        if (offset_ == end_) {
            if (!checked_) {
                Tag tag{};
                auto got = in_.read_at(end_, tag);
                if (!got || *got != tag.size() || !opener_.verify(tag)) return unreadable();
                checked_ = true;
            }
            return std::span<const std::uint8_t>();
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end_ - offset_));
        auto piece = std::span<std::uint8_t>(buffer_.data(), n);
        auto got = in_.read_at(offset_, piece);
        if (!got || *got != n) return unreadable();
        if (!opener_.open(piece)) return unreadable();
        offset_ += n;
        return std::span<const std::uint8_t>(piece);
    }

    // Deciphers what is left after the gzip stream, for the tag.
    BackupResult<void> finish() {
        for (;;) {
            ZEL_TRY(auto piece, next());
            if (piece.empty()) return {};
        }
    }

private:
    Payload(const Spool& in, Opener opener)
        : in_(in), opener_(std::move(opener)), offset_(HEADER), end_(in.size() - TAG) {}

    const Spool& in_;
    Opener opener_;
    std::uint64_t offset_;
    std::uint64_t end_;
    bool checked_ = false;
    std::array<std::uint8_t, CHUNK> buffer_{};
};

// The dump's text out of a spooled container: deciphered, then inflated, a piece at a time.
class Text {
public:
    static BackupResult<std::unique_ptr<Text>> open(const Spool& in, std::span<const std::uint8_t> key) {
        ZEL_TRY(auto payload, Payload::open(in, key));
        return std::unique_ptr<Text>(new Text(std::move(payload)));
    }

    // Up to `out.size()` bytes of text; 0 at its end, after the tag has passed.
    BackupResult<std::size_t> read(std::span<std::uint8_t> out) {
        while (!inflater_.ended()) {
            if (inflater_.hungry()) {
                ZEL_TRY(auto piece, payload_->next());
                // The payload ends before its gzip stream does.
                if (piece.empty()) return unreadable();
                inflater_.feed(piece);
            }
            ZEL_TRY(auto got, inflater_.read(out));
            if (got > 0) return got;
        }
        ZEL_CHECK(payload_->finish());
        return std::size_t{0};
    }

private:
    explicit Text(std::unique_ptr<Payload> payload)
        : payload_(std::move(payload)), inflater_(inflate_limit(payload_->size())) {}

    std::unique_ptr<Payload> payload_;
    Inflater inflater_;
};

} // namespace

std::optional<std::uint8_t> key_version(const Spool& in) {
    Header header{};
    auto got = in.read_at(0, header);
    if (!got) return std::nullopt;
    return key_version(std::span<const std::uint8_t>(header.data(), *got));
}

BackupResult<void> seal_dump(storage::Store& store, std::span<const std::uint8_t> key, std::uint8_t version, Spool& out,
                             const Stop& stop) {
    ZEL_TRY(auto sealer, Sealer::start(key, version));
    ZEL_CHECK(out.append(sealer.header()));
    std::optional<BackupError> failed;
    std::vector<std::uint8_t> block;
    // Each gzip block enciphered in place and spooled.
    const Sink seal = [&](std::span<const std::uint8_t> piece) {
        block.assign(piece.begin(), piece.end());
        if (!sealer.seal(block) || !out.append(block)) {
            failed = unreadable();
            return false;
        }
        return true;
    };
    Deflater gzip;
    auto exported = store.export_backup_text([&](std::string_view text) {
        if (stop()) {
            failed = stopped();
            return false;
        }
        auto packed = gzip.write(bytes_of(text), seal);
        if (!packed && !failed) failed = packed.error();
        return bool(packed);
    });
    if (failed) return *failed;
    // By hand: a failure of the pieces' writer comes first; the export's own only after it.
    if (!exported) return BackupError::storage(exported.error());
    if (auto finished = gzip.finish(seal); !finished) return failed.value_or(finished.error());
    ZEL_TRY(auto tag, sealer.finish());
    return out.append(tag);
}

BackupResult<void> check_container(const Spool& in, std::span<const std::uint8_t> key, const Stop& stop) {
    ZEL_TRY(auto text, Text::open(in, key));
    std::vector<std::uint8_t> sink(CHUNK);
    for (;;) {
        if (stop()) return stopped();
        ZEL_TRY(auto got, text->read(sink));
        if (got == 0) return {};
    }
}

BackupResult<void> restore_container(storage::Store& store, const Spool& in, std::span<const std::uint8_t> key,
                                     const Stop& stop) {
    std::optional<BackupError> failed;
    // Each reading of the text from its start (the store may read it twice); a failure or a
    // stop ends the text as unreadable, so the transaction rolls back.
    auto open = [&]() -> storage::backup::Reader {
        auto text = Text::open(in, key);
        if (!text) {
            failed = text.error();
            return [](std::span<char>) -> std::optional<std::size_t> { return std::nullopt; };
        }
        std::shared_ptr<Text> reading(std::move(*text));
        return [reading, &failed, &stop](std::span<char> buffer) -> std::optional<std::size_t> {
            if (stop()) {
                failed = stopped();
                return std::nullopt;
            }
            auto got = reading->read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
            if (!got) {
                failed = got.error();
                return std::nullopt;
            }
            return *got;
        };
    };
    auto restored = store.restore_backup_text(open);
    if (failed) return *failed;
    if (!restored) {
        // Text that is not one JSON document within the limits: unreadable.
        if (!restored.error().error) return unreadable();
        return BackupError::storage(*restored.error().error);
    }
    return {};
}

} // namespace zel::backup
