// Trusted roots on Windows: OpenSSL finds no certificate file there, so the
// certificates of the system's ROOT store are copied into the OpenSSL store.
#include "util/platform/win32.h"
// wincrypt.h before any OpenSSL header: OpenSSL undefines the names that
// both use (X509_NAME and others).
#include <wincrypt.h>

#include "util/connstr/connection/trust_store.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <string>
#include <vector>

namespace connstr {
namespace {

std::string ErrorText(DWORD code) { return "error " + std::to_string(code); }

// Whether the certificate's properties in the store (set by an administrator)
// leave it usable for server authentication. Without such properties it is.
bool UsableForServerAuth(PCCERT_CONTEXT cert) {
    DWORD size = 0;
    if (!::CertGetEnhancedKeyUsage(cert, CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG, nullptr, &size)) {
        return true;  // no usage restriction recorded
    }
    std::vector<unsigned char> buf(size);
    auto* usage = reinterpret_cast<PCERT_ENHKEY_USAGE>(buf.data());
    if (!::CertGetEnhancedKeyUsage(cert, CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG, usage, &size)) {
        return true;
    }
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
        if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
    }
    return false;  // restricted to other purposes, or disabled for all
}

}  // namespace

util::Status AddSystemRoots(X509_STORE* store) {
    HCERTSTORE roots = ::CertOpenSystemStoreW(0, L"ROOT");
    if (roots == nullptr) {
        return util::Error("opening the system's ROOT certificate store: " + ErrorText(::GetLastError()));
    }
    HCERTSTORE disallowed = ::CertOpenSystemStoreW(0, L"Disallowed");

    std::size_t added = 0;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = ::CertEnumCertificatesInStore(roots, cert)) != nullptr) {
        if ((cert->dwCertEncodingType & X509_ASN_ENCODING) == 0) continue;
        if (!UsableForServerAuth(cert)) continue;
        if (disallowed != nullptr) {
            PCCERT_CONTEXT found = ::CertFindCertificateInStore(disallowed, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                                CERT_FIND_EXISTING, cert, nullptr);
            if (found != nullptr) {
                ::CertFreeCertificateContext(found);
                continue;
            }
        }
        const unsigned char* der = cert->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        if (x509 == nullptr) continue;  // a certificate OpenSSL cannot read is left out
        if (X509_STORE_add_cert(store, x509) == 1) ++added;
        X509_free(x509);
    }
    if (disallowed != nullptr) ::CertCloseStore(disallowed, 0);
    ::CertCloseStore(roots, 0);
    ERR_clear_error();  // from certificates left out

    if (added == 0) {
        return util::Error("the system's ROOT certificate store holds no usable certificate");
    }
    return {};
}

}  // namespace connstr
