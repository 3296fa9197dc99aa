#include "backup/container.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace zel::backup {

namespace {

constexpr int NIVEL = 6;
constexpr std::size_t BLOCO = 32 * 1024;
constexpr int GZIP = 15 + 16; // 32 KiB window, gzip wrapper
constexpr std::size_t NONCE = 12;
constexpr std::size_t AAD = 7;

BackupError ilegivel() { return BackupError::Kind::BackupUnreadable; }

struct Cifra {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Cifra() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

BackupResult<Bytes> comprimir(std::string_view dump) {
    z_stream z{};
    if (deflateInit2(&z, NIVEL, Z_DEFLATED, GZIP, 8, Z_DEFAULT_STRATEGY) != Z_OK) return ilegivel();
    Bytes out(deflateBound(&z, static_cast<uLong>(dump.size())) + 32);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dump.data()));
    z.avail_in = static_cast<uInt>(dump.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    auto written = z.total_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return ilegivel();
    out.resize(written);
    return out;
}

BackupResult<std::string> descomprimir(std::span<const std::uint8_t> gzip, std::size_t limite) {
    z_stream z{};
    if (inflateInit2(&z, GZIP) != Z_OK) return ilegivel();
    std::string out;
    std::array<unsigned char, BLOCO> buffer{};
    z.next_in = const_cast<Bytef*>(gzip.data());
    z.avail_in = static_cast<uInt>(gzip.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // A bad header, bad data or a wrong trailer; or input that ends before the stream does.
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        std::size_t got = buffer.size() - z.avail_out;
        if (got > limite - std::min(limite, out.size())) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(reinterpret_cast<const char*>(buffer.data()), got);
        if (rc == Z_OK && got == 0 && z.avail_in == 0) {
            rc = Z_BUF_ERROR; // cut short
            break;
        }
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return ilegivel();
    return out;
}

BackupResult<Bytes> cifrar(std::span<const std::uint8_t> chave, std::uint8_t versao, Bytes payload) {
    // 1. The nonce.
    std::array<unsigned char, NONCE> nonce{};
    if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return ilegivel();
    // 2.
    if (chave.size() != TAMANHO_DA_CHAVE || payload.size() > static_cast<std::size_t>(INT32_MAX)) return ilegivel();
    // 3.
    std::array<unsigned char, AAD> aad{};
    std::memcpy(aad.data(), MAGIA.data(), MAGIA.size());
    aad[6] = versao;
    // 4. In place.
    Cifra c;
    int len = 0;
    std::array<unsigned char, ETIQUETA> tag{};
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, chave.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return ilegivel();
    if (!payload.empty() &&
        EVP_EncryptUpdate(c.ctx, payload.data(), &len, payload.data(), static_cast<int>(payload.size())) != 1)
        return ilegivel();
    if (EVP_EncryptFinal_ex(c.ctx, payload.data() + payload.size(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(ETIQUETA), tag.data()) != 1)
        return ilegivel();
    // 5.
    Bytes out;
    out.reserve(payload.size() + CABECALHO + ETIQUETA);
    out.insert(out.end(), aad.begin(), aad.end());
    out.insert(out.end(), nonce.begin(), nonce.end());
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

BackupResult<Bytes> decifrar(std::span<const std::uint8_t> chave, std::span<const std::uint8_t> container) {
    // 1-4.
    if (container.size() < CABECALHO) return ilegivel();
    if (!std::equal(MAGIA.begin(), MAGIA.end(), container.begin())) return ilegivel();
    if (chave.size() != TAMANHO_DA_CHAVE) return ilegivel();
    if (container.size() < CABECALHO + ETIQUETA) return ilegivel();
    if (container.size() > static_cast<std::size_t>(INT32_MAX)) return ilegivel();
    // 5.
    const auto cifrado = container.subspan(CABECALHO, container.size() - CABECALHO - ETIQUETA);
    std::array<unsigned char, ETIQUETA> tag{};
    std::copy(container.end() - static_cast<std::ptrdiff_t>(ETIQUETA), container.end(), tag.begin());
    Bytes out(cifrado.begin(), cifrado.end());
    Cifra c;
    int len = 0;
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, chave.data(), container.data() + AAD) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, container.data(), static_cast<int>(AAD)) != 1)
        return ilegivel();
    if (!out.empty() && EVP_DecryptUpdate(c.ctx, out.data(), &len, out.data(), static_cast<int>(out.size())) != 1)
        return ilegivel();
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(ETIQUETA), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, out.data() + out.size(), &len) != 1) {
        // Nothing of an unauthenticated plaintext leaves.
        OPENSSL_cleanse(out.data(), out.size());
        return ilegivel();
    }
    // 6.
    return out;
}

std::optional<std::uint8_t> versao_da_chave(std::span<const std::uint8_t> container) {
    if (container.size() < CABECALHO || !std::equal(MAGIA.begin(), MAGIA.end(), container.begin())) return std::nullopt;
    return container[6];
}

} // namespace zel::backup
