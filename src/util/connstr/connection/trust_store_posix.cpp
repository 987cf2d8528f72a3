// Trusted roots on POSIX systems: OpenSSL's default verify paths (its
// certificate file and directory, or SSL_CERT_FILE and SSL_CERT_DIR).
#include "util/connstr/connection/trust_store.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

namespace connstr {

util::Status AddSystemRoots(X509_STORE* store) {
    if (X509_STORE_set_default_paths(store) != 1) {
        char reason[256];
        ERR_error_string_n(ERR_peek_last_error(), reason, sizeof reason);
        ERR_clear_error();
        return util::Error(std::string("loading the system's trusted certificates: ") + reason);
    }
    return {};
}

}  // namespace connstr
