/*
 * Builds a short certificate chain with OpenSSL and does the private-key side of the RSA
 * exchanges. MakeTestCertificates creates two EC keys, lets the authority sign itself and then the
 * server certificate, and returns the results as PEM text; the authority also goes to a file that
 * a static remover deletes at exit. Keys returned as raw pointers stay owned by function statics
 * here, so callers must not free them. A step that fails under Check throws, while key reading and
 * decryption report failure through null, 0 or a marker text.
 */
#include "support/test_crypto.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace testsupport {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("making a test certificate: ") + what);
}

// Takes over the BIO and frees it. The text is copied first, because BIO_get_mem_data only lends a
// pointer into the BIO's own memory.
std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
}

std::string CertPem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    Check(PEM_write_bio_X509(bio, cert) == 1, "PEM of a certificate");
    return BioText(bio);
}

std::string KeyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    Check(PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM of a key");
    return BioText(bio);
}

// The context lets OpenSSL work out values such as "hash" and "keyid:always" from the two
// certificates, so their public keys must be set before this is called. X509_add_ext stores a
// copy, which is why the extension is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "an extension");
    Check(X509_add_ext(cert, ext, -1) == 1, "adding an extension");
    X509_EXTENSION_free(ext);
}

Cert NewCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
    Cert cert(X509_new());
    Check(cert != nullptr, "X509_new");
    // The stored version counts from zero: 2 means X.509 version 3, the one that allows
    // extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past keeps the certificate valid for a peer whose clock runs
    // slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    return cert;
}

// Mu guards Files while several threads make certificates. The destructor takes no lock, as it
// runs during static destruction, and it ignores files that are already gone.
struct FileRemover {
    std::mutex Mu;
    std::vector<std::filesystem::path> Files;
    ~FileRemover() {
        std::error_code ec;
        for (const auto& file : Files) std::filesystem::remove(file, ec);
    }
};

FileRemover& Remover() {
    static FileRemover remover;
    return remover;
}

}  // namespace

TestCertificates MakeTestCertificates(const std::vector<std::string>& dnsNames,
                                      const std::vector<std::string>& ipAddresses) {
    static std::atomic<long> serial{1000};
    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    Check(caKey && serverKey, "EC keys");

    Cert ca = NewCertificate(caKey.get(), "idxcheck test authority", serial++);
    // Issuer and subject are the same name here, which together with signing by its own key makes
    // the authority self-signed.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server's authority key identifier is copied from this one, so it must exist before the
    // server certificate gets its extensions.
    AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the extensions. X509_sign returns the
    // signature's length, so success is any value above 0, not just 1.
    Check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "signing the authority");

    Cert server = NewCertificate(serverKey.get(), "idxcheck test server", serial++);
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    std::string names;
    for (const auto& dns : dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : ipAddresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
    if (!names.empty()) AddExtension(server.get(), ca.get(), NID_subject_alt_name, names);
    Check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "signing the server certificate");

    TestCertificates out;
    out.CaPem = CertPem(ca.get());
    out.ServerCertPem = CertPem(server.get());
    out.ServerKeyPem = KeyPem(serverKey.get());

    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The extra serial number keeps file names apart when two calls in this process read the same
    // clock value.
    const auto file = std::filesystem::temp_directory_path() /
                      ("idxcheck-test-ca-" + std::to_string(stamp) + "-" + std::to_string(serial++) + ".pem");
    std::ofstream(file, std::ios::binary) << out.CaPem;
    out.CaFile = file.string();
    std::lock_guard lock(Remover().Mu);
    Remover().Files.push_back(file);
    return out;
}

const TestCertificates& DefaultTestCertificates() {
    static const TestCertificates kCertificates = MakeTestCertificates({"localhost"}, {"127.0.0.1"});
    return kCertificates;
}

EVP_PKEY* TestRsaKey() {
    static Key key(EVP_RSA_gen(2048));
    return key.get();
}

const std::string& TestRsaPublicPem() {
    static const std::string kPem = [] {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, TestRsaKey());
        return BioText(bio);
    }();
    return kPem;
}

std::string TestRsaDecrypt(std::string_view cipher) { return RsaOaepDecrypt(TestRsaKey(), cipher); }

// Growing the vector moves only the owning pointers, not the keys, so addresses handed out earlier
// stay valid. The lock covers just the vector; parsing happens outside it.
EVP_PKEY* KeptPrivateKey(const std::string& pem) {
    static std::mutex mu;
    static std::vector<Key> kept;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    if (!key) return nullptr;
    std::lock_guard lock(mu);
    return kept.emplace_back(std::move(key)).get();
}

int PublicKeyBits(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    Key key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return key ? EVP_PKEY_get_bits(key.get()) : 0;
}

// Decrypts in two calls: the first, without a buffer, gives the largest possible length (256 bytes
// for a 2048-bit key), and the second writes the text and sets its true length, hence the resize.
// A null key leaves the context null and ends in the marker text.
std::string RsaOaepDecrypt(EVP_PKEY* key, std::string_view cipher) {
    EVP_PKEY_CTX* ctx = key == nullptr ? nullptr : EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
    std::string out = "<decrypt failed>";
    std::size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(cipher.data());
    // The order is fixed: padding can be set only after the init call, and the OAEP digests only
    // once OAEP padding is chosen.
    if (ctx != nullptr && EVP_PKEY_decrypt_init(ctx) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) == 1 &&
        EVP_PKEY_decrypt(ctx, nullptr, &length, in, cipher.size()) == 1) {
        std::string plain(length, '\0');
        if (EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(plain.data()), &length, in, cipher.size()) == 1) {
            plain.resize(length);
            out = std::move(plain);
        }
    }
    EVP_PKEY_CTX_free(ctx);
    return out;
}

}  // namespace testsupport
