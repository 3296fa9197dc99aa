/*
 * Builds a P-256 key and an X.509 certificate in memory with OpenSSL and hands both back as PEM
 * text. make_test_identity fills in the certificate and signs it last, then pem_of writes each
 * object through a memory BIO. The Owned handles free the OpenSSL objects on every path, including
 * the runtime_error thrown when key creation, an extension, the signature or the PEM writing
 * fails.
 */
#include "test_identity.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace zel::fake::detail {

namespace {

template <class T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

std::string pem_of(const std::function<int(BIO*)>& write) {
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1) throw std::runtime_error("PEM");
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminating null, so the text is
    // copied by length before `bio` frees it.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, std::size_t(size));
}

void add_extension(X509* certificate, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, certificate, certificate, nullptr, nullptr, 0);
    Owned<X509_EXTENSION, X509_EXTENSION_free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy, so `ext` still frees its own object; -1 appends at the end.
    if (!ext || X509_add_ext(certificate, ext.get(), -1) != 1) throw std::runtime_error("extensão");
}

} // namespace

TestIdentity make_test_identity() {
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> certificate(X509_new());
    if (!key || !certificate) throw std::runtime_error("certificado de teste");
    auto* x = certificate.get();
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
    X509_set_pubkey(x, key.get());
    auto* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    add_extension(x, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(x, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, NID_ext_key_usage, "serverAuth");
    // The signature covers every field set above, so further changes to the certificate belong
    // before this line.
    if (X509_sign(x, key.get(), EVP_sha256()) == 0) throw std::runtime_error("assinatura");
    TestIdentity out;
    out.certificate_pem = pem_of([x](BIO* bio) { return PEM_write_bio_X509(bio, x); });
    out.key_pem = pem_of([&key](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return out;
}

} // namespace zel::fake::detail
