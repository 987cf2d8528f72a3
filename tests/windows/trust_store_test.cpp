// The Windows ROOT certificate store copied into an OpenSSL store.
#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "util/connstr/connection/trust_store.h"

namespace {

TEST(TrustStore, SystemRootsCopiedIntoOpenSsl) {
    X509_STORE* store = X509_STORE_new();
    ASSERT_NE(store, nullptr);
    const util::Status st = connstr::AddSystemRoots(store);
    ASSERT_TRUE(st.ok()) << st.error().Message;

    int certificates = 0;
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (cert == nullptr) continue;
        ++certificates;
        // Roots: each one names itself as its issuer.
        EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(cert), X509_get_issuer_name(cert)), 0);
    }
    // A Windows installation (and Wine) carries well over a hundred roots.
    EXPECT_GE(certificates, 20);
    X509_STORE_free(store);
}

}  // namespace
