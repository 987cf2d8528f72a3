// Keys and certificates made at run time for the connection tests:
// a certificate authority and a server certificate (EC P-256) for the fake
// server's TLS, and an RSA key for the public-key authentication exchanges.
#pragma once

#include <openssl/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct TestCertificates {
    std::string CaPem;          // the authority's certificate
    std::string ServerCertPem;  // the server's certificate, signed by the authority
    std::string ServerKeyPem;   // the server's private key
    std::string CaFile;         // a file holding CaPem (for SSL_CERT_FILE)
};

// A fresh authority and a server certificate naming the given DNS names and
// IP addresses. The CA file is removed when the process ends.
TestCertificates MakeTestCertificates(const std::vector<std::string>& dnsNames,
                                      const std::vector<std::string>& ipAddresses);

// Made once: the server certificate names DNS localhost and IP 127.0.0.1.
const TestCertificates& DefaultTestCertificates();

// A 2048-bit RSA key, made once; its public half as PEM ("PUBLIC KEY").
EVP_PKEY* TestRsaKey();
const std::string& TestRsaPublicPem();
// RSA-OAEP (SHA-1, MGF1-SHA-1) decryption with TestRsaKey(); "<decrypt failed>"
// when the cipher text does not decrypt.
std::string TestRsaDecrypt(std::string_view cipher);
// The same with another private key.
std::string RsaOaepDecrypt(EVP_PKEY* key, std::string_view cipher);

// The first private key in a PEM text (text before it is skipped), or null.
// The key lives as long as the process.
EVP_PKEY* KeptPrivateKey(const std::string& pem);
// The size in bits of the public key in a PEM text ("PUBLIC KEY"), 0 when
// it holds none.
int PublicKeyBits(std::string_view pem);

}  // namespace testsupport
