// The "ZELBK1" container and its gzip payload, on whole buffers and a piece at a time.
#include "backup/container.hpp"
#include "backup/spool.hpp"
#include "backup/stream.hpp"
#include "backup/bomb.hpp"
#include "domain/json/strict.hpp"
#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace zel::backup {
namespace {

// Seals, opens, compresses and checks backup containers in memory and through a spool, and expects
// damage, a wrong key or an oversized stream to end in one error kind, BackupUnreadable. Data runs
// from text through gzip to the sealed container, and the reading side undoes those steps in
// reverse. The whole-buffer functions and the piecewise classes are set against each other, so a
// format change in one of them shows up in the other. Piecewise sealing needs the header first,
// then the sealed gzip output, and the tag last.
Bytes key(std::uint8_t fill = 7, std::size_t n = KEY_SIZE) { return Bytes(n, fill); }
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Container, SealsAndOpensWithAFreshNonceEachTime) {
    auto a = seal_payload(key(), 3, bytes("conteúdo")).value();
    auto b = seal_payload(key(), 3, bytes("conteúdo")).value();
    EXPECT_NE(a, b);
    // The fixed cost is 35 bytes: "conteúdo" is 9 bytes in UTF-8, so its container takes 44. Index
    // 6, right after the magic, holds the key version.
    ASSERT_EQ(a.size(), std::string("conteúdo").size() + 35);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 6), "ZELBK1");
    EXPECT_EQ(a[6], 3);
    EXPECT_EQ(key_version(a), std::optional<std::uint8_t>(3));
    EXPECT_EQ(open_payload(key(), a).value(), bytes("conteúdo"));
    EXPECT_EQ(open_payload(key(), b).value(), bytes("conteúdo"));

    // An empty payload is valid and still carries the full 35 bytes, so opening it gives an empty
    // success and not an error.
    auto empty = seal_payload(key(), 0, {}).value();
    EXPECT_EQ(empty.size(), 35u);
    EXPECT_TRUE(open_payload(key(), empty).value().empty());
}

TEST(Container, EveryDamageIsUnreadable) {
    const auto sealed = seal_payload(key(), 1, bytes("dados do backup")).value();
    const BackupError unreadable = BackupError::Kind::BackupUnreadable;
    // Any byte changed, the magic and the version byte included.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        auto damaged = sealed;
        // Flipping the lowest bit always changes the byte, so no position can pass by chance.
        damaged[i] ^= 0x01;
        auto r = open_payload(key(), damaged);
        ASSERT_FALSE(r) << i;
        EXPECT_EQ(r.error(), unreadable);
    }
    EXPECT_EQ(open_payload(key(8), sealed).error(), unreadable); // another key
    // A key one byte short or long is refused, when opening and when sealing alike, with the same
    // kind as damaged data.
    EXPECT_EQ(open_payload(key(7, 31), sealed).error(), unreadable);
    EXPECT_EQ(open_payload(key(7, 33), sealed).error(), unreadable);
    EXPECT_EQ(seal_payload(key(7, 31), 0, bytes("x")).error(), unreadable);
    EXPECT_EQ(seal_payload(key(7, 33), 0, bytes("x")).error(), unreadable);
    // Too short for a header, or for the tag; or not a container at all.
    for (std::size_t n : {0u, 6u, 18u, 19u, 34u}) {
        // The sealed text is 15 bytes, so the container has 50 and the longest cut, 34, is a real
        // one: one byte less than an empty payload needs.
        Bytes cut(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(std::min(n, sealed.size())));
        EXPECT_EQ(open_payload(key(), cut).error(), unreadable) << n;
    }
    auto other = sealed;
    other[0] = 'X';
    EXPECT_FALSE(key_version(other));
    // These 18 bytes start with the right magic, yet they are one short of the header, so no
    // version is given.
    EXPECT_FALSE(key_version(Bytes(sealed.begin(), sealed.begin() + 18)));
}

TEST(Container, GzipRoundTripAndBrokenStreams) {
    std::string dump = R"({"formato":"zel-backup","versao":1,"tabelas":{}})";
    // Adds 18,000 bytes to the 48 of the JSON, repetitive enough that the packed form must stay
    // below 1,804.
    for (int i = 0; i < 2'000; ++i) dump += " repetido";
    auto packed = deflate(dump).value();
    EXPECT_LT(packed.size(), dump.size() / 10);
    EXPECT_EQ(packed[0], 0x1f);
    EXPECT_EQ(packed[1], 0x8b);
    EXPECT_EQ(inflate(packed).value(), dump);
    EXPECT_EQ(inflate(deflate("").value()).value(), "");

    const BackupError unreadable = BackupError::Kind::BackupUnreadable;
    EXPECT_EQ(inflate(bytes("não é gzip")).error(), unreadable);
    Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    EXPECT_EQ(inflate(cut).error(), unreadable);
    auto bad_crc = packed;
    // A gzip stream ends in 4 checksum bytes and 4 size bytes, so the sixth from the end is the
    // third byte of the checksum. The deflated data itself stays intact.
    bad_crc[bad_crc.size() - 6] ^= 0xff;
    EXPECT_EQ(inflate(bad_crc).error(), unreadable);
    // A cap on the inflated size, when one is asked for.
    EXPECT_EQ(inflate(packed, 100).error(), unreadable);
}

// A text that compresses as a dump does: words from a small vocabulary.
std::string words(std::size_t bytes, unsigned seed = 3) {
    static const char* vocabulary[] = {"reunião ", "cliente ", "prazo ", "orçamento ", "\"aspas\" ", "equipe "};
    // The fixed seed gives the same text on each run, while different seeds give different texts.
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < bytes) out += vocabulary[random() % 6];
    // The loop stops at or past the wanted size; cutting here makes the length exact, which the
    // limit test with 1000 and 999 relies on.
    out.resize(bytes);
    return out;
}

std::shared_ptr<Spool> spooled(std::span<const std::uint8_t> bytes) {
    auto spool = Spool::create({}).value();
    EXPECT_TRUE(spool->append(bytes));
    return spool;
}

Bytes whole(const Spool& spool) {
    Bytes out(spool.size());
    // A single read must fill the buffer; a short one fails the test.
    EXPECT_EQ(spool.read_at(0, out).value(), out.size());
    return out;
}

const Stop never = [] { return false; };

TEST(ContainerInPieces, PiecesAndWholeBuffersReadEachOther) {
    // Size 0 skips the write loop, so its stream comes from finish alone. 300,000 bytes make 74
    // pieces, the last of 919 bytes.
    for (std::size_t size : {0u, 1u, 300'000u}) {
        const auto text = words(size);
        // Sealed a piece at a time (pieces of odd sizes), opened whole.
        auto spool = Spool::create({}).value();
        auto sealer = Sealer::start(key(), 4).value();
        ASSERT_TRUE(spool->append(sealer.header()));
        Bytes block;
        const Sink seal = [&](std::span<const std::uint8_t> piece) {
            // The piece is read-only and the sealer works in place, so it is copied into a block
            // that is then sealed and appended.
            block.assign(piece.begin(), piece.end());
            return sealer.seal(block) && spool->append(block);
        };
        Deflater gzip;
        for (std::size_t at = 0; at < text.size(); at += 4097) {
            auto piece = std::string_view(text).substr(at, 4097);
            ASSERT_TRUE(gzip.write(bytes(piece), seal));
        }
        // Finishing the gzip stream can still push bytes through the sink, so it must come before
        // the sealer's finish, whose tag closes the container.
        ASSERT_TRUE(gzip.finish(seal));
        auto tag = sealer.finish().value();
        ASSERT_TRUE(spool->append(tag));
        auto container = whole(*spool);
        EXPECT_EQ(key_version(*spool), std::optional<std::uint8_t>(4));
        EXPECT_EQ(inflate(open_payload(key(), container).value()).value(), text) << size;
        EXPECT_TRUE(check_container(*spool, key(), never)) << size;

        // Sealed whole, checked a piece at a time; any byte changed fails.
        auto sealed = seal_payload(key(), 1, deflate(text).value()).value();
        EXPECT_TRUE(check_container(*spooled(sealed), key(), never)) << size;
        // One byte each from the magic, the version, the sealed payload and the tag.
        for (std::size_t i : {std::size_t{0}, std::size_t{6}, std::size_t{20}, sealed.size() - 1}) {
            auto damaged = sealed;
            damaged[i] ^= 0x10;
            EXPECT_EQ(check_container(*spooled(damaged), key(), never).error(), BackupError::Kind::BackupUnreadable)
                << size << " " << i;
        }
    }
    // A payload that is not gzip, or whose gzip stream is cut, under a good tag.
    auto packed = deflate(words(10'000)).value();
    // Half a stream, sealed afterwards: the tag matches, so the refusal has to come from inflating
    // the payload.
    packed.resize(packed.size() / 2);
    for (const auto& payload : {bytes("não é gzip"), packed}) {
        auto sealed = seal_payload(key(), 1, payload).value();
        EXPECT_EQ(check_container(*spooled(sealed), key(), never).error(), BackupError::Kind::BackupUnreadable);
    }
}

TEST(ContainerInPieces, AStreamThatInflatesPastItsLimitIsUnreadable) {
    const auto text = words(1000);
    const auto packed = deflate(text).value();
    // The text is exactly 1000 bytes: a limit equal to the size fits, one byte less does not.
    for (auto [limit, fits] : {std::pair{std::size_t{1000}, true}, std::pair{std::size_t{999}, false}}) {
        Inflater inflater(limit);
        inflater.feed(packed);
        std::array<std::uint8_t, 64> out{};
        BackupResult<std::size_t> got = std::size_t{0};
        while (got && !inflater.ended()) got = inflater.read(out);
        EXPECT_EQ(bool(got), fits) << limit;
    }
    // A bomb: 100 MiB of spaces from a container of about 100 KiB, checked before anything is
    // written, stops at its limit.
    const auto bomb = test::gzip_bomb(R"({"formato":"zel-backup","versao":1,"tabelas":{"chats":[)", 100);
    ASSERT_LT(bomb.size(), 200'000u);
    // The limit follows from the compressed size. It has to lie below the 100 MiB the stream
    // really holds, or the refusal would not show the limit at work.
    EXPECT_LT(inflate_limit(bomb.size()), 100ull << 20);
    auto sealed = seal_payload(key(), 0, bomb).value();
    EXPECT_EQ(check_container(*spooled(sealed), key(), never).error(), BackupError::Kind::BackupUnreadable);
}

TEST(ContainerInPieces, ADumpSealedAndRestoredThroughASpoolAndAStopThatEndsIt) {
    auto from = storage::Store::open_in_memory().value();
    // Around 400,000 bytes of varied text, enough for each of the three steps to look at the stop
    // at least three times.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(from->note_create("n" + std::to_string(i), std::nullopt, words(2000, i)));
    auto spool = Spool::create({}).value();
    ASSERT_TRUE(seal_dump(*from, key(), 2, *spool, never));
    ASSERT_TRUE(check_container(*spool, key(), never));

    auto into = storage::Store::open_in_memory().value();
    ASSERT_TRUE(into->note_create("fica", std::nullopt, "Fica"));
    // Asked to stop on the third look: the work ends there and nothing changes.
    for (auto* step : {"check", "restore", "seal"}) {
        int looks = 0;
        // Keeps answering true from the third call on, so the count of 3 below also shows that
        // nobody asks again after being told to stop.
        const Stop third = [&] { return ++looks >= 3; };
        BackupResult<void> r;
        if (step == std::string("check")) {
            r = check_container(*spool, key(), third);
        } else if (step == std::string("restore")) {
            r = restore_container(*into, *spool, key(), third);
        } else {
            // A separate spool keeps the good container intact for the restore further down.
            auto other = Spool::create({}).value();
            r = seal_dump(*from, key(), 2, *other, third);
        }
        ASSERT_FALSE(r) << step;
        // A stop is reported as Network, which sets it apart from a damaged backup.
        EXPECT_EQ(r.error(), BackupError::Kind::Network) << step;
        EXPECT_EQ(looks, 3) << step;
    }
    ASSERT_EQ(into->notes_tree().value().notes.size(), 1u);

    ASSERT_TRUE(restore_container(*into, *spool, key(), never));
    // 200 and not 201: a restore replaces what the store held, so "fica" is gone.
    EXPECT_EQ(into->notes_tree().value().notes.size(), 200u);
    EXPECT_EQ(json::write(into->export_backup().value()["tabelas"]),
              json::write(from->export_backup().value()["tabelas"]));
    // Under another key it does not open, and nothing changes.
    ASSERT_TRUE(into->note_create("outra", std::nullopt, "Outra"));
    EXPECT_EQ(restore_container(*into, *spool, key(9), never).error(), BackupError::Kind::BackupUnreadable);
    // The 200 restored notes and "outra", which a restore under the right key would have removed.
    EXPECT_EQ(into->notes_tree().value().notes.size(), 201u);
}

TEST(ContainerSpool, HasNoNameAndReadsBackWhatWasWritten) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("zel-spool-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        auto spool = Spool::create(dir).value();
        ASSERT_TRUE(spool->append(bytes("abcdef")));
        ASSERT_TRUE(spool->append(bytes("gh")));
        EXPECT_EQ(spool->size(), 8u);
        // The spool is open and holds 8 bytes, yet the directory lists no file.
        EXPECT_TRUE(std::filesystem::is_empty(dir));
        std::array<std::uint8_t, 5> out{};
        // Only 3 of the 8 bytes lie past offset 5, so the read is short and reports 3. At offset 8
        // it gives 0, which is a success and not an error.
        EXPECT_EQ(spool->read_at(5, out).value(), 3u);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "fgh");
        EXPECT_EQ(spool->read_at(8, out).value(), 0u);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace zel::backup
