// The "ZELBK1" container and its gzip payload.
#include "backup/container.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zel::backup {
namespace {

Bytes chave(std::uint8_t fill = 7, std::size_t n = TAMANHO_DA_CHAVE) { return Bytes(n, fill); }
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Container, SealsAndOpensWithAFreshNonceEachTime) {
    auto a = cifrar(chave(), 3, bytes("conteúdo")).value();
    auto b = cifrar(chave(), 3, bytes("conteúdo")).value();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), std::string("conteúdo").size() + 35);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 6), "ZELBK1");
    EXPECT_EQ(a[6], 3);
    EXPECT_EQ(versao_da_chave(a), std::optional<std::uint8_t>(3));
    EXPECT_EQ(decifrar(chave(), a).value(), bytes("conteúdo"));
    EXPECT_EQ(decifrar(chave(), b).value(), bytes("conteúdo"));

    auto empty = cifrar(chave(), 0, {}).value();
    EXPECT_EQ(empty.size(), 35u);
    EXPECT_TRUE(decifrar(chave(), empty).value().empty());
}

TEST(Container, EveryDamageIsUnreadable) {
    const auto sealed = cifrar(chave(), 1, bytes("dados do backup")).value();
    const BackupError unreadable = BackupError::Kind::BackupUnreadable;
    // Any byte changed, the magic and the version byte included.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        auto damaged = sealed;
        damaged[i] ^= 0x01;
        auto r = decifrar(chave(), damaged);
        ASSERT_FALSE(r) << i;
        EXPECT_EQ(r.error(), unreadable);
    }
    EXPECT_EQ(decifrar(chave(8), sealed).error(), unreadable); // another key
    EXPECT_EQ(decifrar(chave(7, 31), sealed).error(), unreadable);
    EXPECT_EQ(decifrar(chave(7, 33), sealed).error(), unreadable);
    EXPECT_EQ(cifrar(chave(7, 31), 0, bytes("x")).error(), unreadable);
    EXPECT_EQ(cifrar(chave(7, 33), 0, bytes("x")).error(), unreadable);
    // Too short for a header, or for the tag; or not a container at all.
    for (std::size_t n : {0u, 6u, 18u, 19u, 34u}) {
        Bytes cut(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(std::min(n, sealed.size())));
        EXPECT_EQ(decifrar(chave(), cut).error(), unreadable) << n;
    }
    auto other = sealed;
    other[0] = 'X';
    EXPECT_FALSE(versao_da_chave(other));
    EXPECT_FALSE(versao_da_chave(Bytes(sealed.begin(), sealed.begin() + 18)));
}

TEST(Container, GzipRoundTripAndBrokenStreams) {
    std::string dump = R"({"formato":"zel-backup","versao":1,"tabelas":{}})";
    for (int i = 0; i < 2'000; ++i) dump += " repetido";
    auto packed = comprimir(dump).value();
    EXPECT_LT(packed.size(), dump.size() / 10);
    EXPECT_EQ(packed[0], 0x1f);
    EXPECT_EQ(packed[1], 0x8b);
    EXPECT_EQ(descomprimir(packed).value(), dump);
    EXPECT_EQ(descomprimir(comprimir("").value()).value(), "");

    const BackupError unreadable = BackupError::Kind::BackupUnreadable;
    EXPECT_EQ(descomprimir(bytes("não é gzip")).error(), unreadable);
    Bytes cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    EXPECT_EQ(descomprimir(cut).error(), unreadable);
    auto bad_crc = packed;
    bad_crc[bad_crc.size() - 6] ^= 0xff;
    EXPECT_EQ(descomprimir(bad_crc).error(), unreadable);
    // A cap on the inflated size, when one is asked for.
    EXPECT_EQ(descomprimir(packed, 100).error(), unreadable);
}

} // namespace
} // namespace zel::backup
