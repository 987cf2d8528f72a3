// The system's trusted root certificates, for verifying a server's
// certificate (tls=true).
#pragma once

#include <openssl/types.h>

#include "util/result.h"

namespace connstr {

// Adds the system's trusted roots to `store`. On Windows these are the
// certificates of the system's ROOT store (less those disabled there for
// server authentication and those in the Disallowed store); elsewhere
// OpenSSL's default verify paths. Fails when the roots cannot be read, or on
// Windows when not one certificate could be added.
util::Status AddSystemRoots(X509_STORE* store);

}  // namespace connstr
