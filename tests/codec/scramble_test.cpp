/*
 * Checks the password answers of the MySQL authentication methods: fixed vectors for the hashed
 * ones, and a decryption with the test's private key for RSA. The native answer is also verified
 * the way a server does it, from the stored hash alone. Nearly all the tests share one fixed
 * scramble, since an answer depends on the password and the scramble together and any change to
 * that constant invalidates the vectors. The RSA tests compare plaintexts, because OAEP padding is
 * random and the cipher differs from run to run.
 */
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

#include "support/hex.h"
#include "support/test_crypto.h"
#include "util/connstr/codec/scramble.h"

namespace {

using namespace connstr::codec;
using testsupport::Hex;
using testsupport::ToHex;

// The 20 bytes 0x10 to 0x23, all different, so that a shifted or repeated scramble shows in the
// result.
const std::string kScramble = Hex("101112131415161718191a1b1c1d1e1f20212223");

// Calls OpenSSL directly, so the server's side of the check does not rest on the code under test.
// The buffer is exactly one SHA-1 digest long.
std::string Sha1(std::string_view data) {
    unsigned char out[20];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out, &length, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<char*>(out), length);
}

// Answer is in lower-case hex, as ToHex writes it. An empty password has an empty answer, not the
// hash of an empty string.
struct Vector {
    const char* Name;
    std::string Password;
    const char* Answer;
};

// Known answers computed independently (Python hashlib) from the formulas.
TEST(Scramble, NativePasswordVectors) {
    const Vector cases[] = {
        {"ascii", "123456", "ee43434845c8112b73748547eb0fe64ba08e90fb"},
        {"utf-8", "pässwörd", "bf0eb752fc5e56c6ff1b4e1f241d0f43a8bf644b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ToHex(NativePasswordScramble(c.Password, kScramble)), c.Answer);
    }
}

TEST(Scramble, NativePasswordVerifiesAgainstTheStoredHash) {
    // What the server does with the stored PASSWORD('123456') hash
    // *6BB4837EB74329105EE4568DDA7DC67ED2CA2AD9: unmask the answer, hash it
    // once more, compare.
    const std::string stored = Hex("6BB4837EB74329105EE4568DDA7DC67ED2CA2AD9");
    const std::string answer = NativePasswordScramble("123456", kScramble);
    // XOR with the same mask undoes itself: the answer is SHA1(password) masked with SHA1(scramble
    // + stored), so this leaves SHA1(password), and hashing that once more must give the stored
    // value.
    const std::string candidate = XorRepeated(answer, Sha1(kScramble + stored));
    EXPECT_EQ(ToHex(Sha1(candidate)), ToHex(stored));
    // Only the first 20 bytes of a longer scramble count.
    EXPECT_EQ(NativePasswordScramble("123456", kScramble + std::string(1, '\0')), answer);
}

TEST(Scramble, CachingSha2Vectors) {
    const Vector cases[] = {
        {"ascii", "123456", "f163653cc2adbee0828cab8895b5b151326660ad8e90f02677a5380b2592178c"},
        {"utf-8", "pässwörd", "c0eccf3d666b2f96a87a6a9aae54d5b4cffbe434b1f97536a4322373b53a0a85"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ToHex(CachingSha2Scramble(c.Password, kScramble)), c.Answer);
    }
}

TEST(Scramble, OldPasswordHashMatchesDocumentedOutputs) {
    struct Case {
        const char* Text;
        const char* Hash;
    };
    const Case cases[] = {
        {"123456", "565491d704013245"},
        {"MariaDB42!", "0732aa4d6a3a72a8"},
        {"123 4\t56", "565491d704013245"},  // blanks and tabs do not count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const auto [n1, n2] = OldPasswordHash(c.Text);
        // Two halves of eight digits and the terminating zero. The padding in %08x matters:
        // without it "0732aa4d" would lose its leading zero.
        char text[17];
        std::snprintf(text, sizeof text, "%08x%08x", n1, n2);
        EXPECT_EQ(std::string(text), c.Hash);
    }
}

TEST(Scramble, OldPasswordVectors) {
    // The old method works on eight bytes of scramble and answers with eight bytes, here 16 hex
    // digits.
    EXPECT_EQ(ToHex(OldPasswordScramble("123456", kScramble.substr(0, 8))), "46e67941ee576b60");
    EXPECT_EQ(ToHex(OldPasswordScramble("my pass\tword", "ABCDEFGH")), "46415f434444564d");
    // Two where the last draw, the mask of all eight bytes, is large enough
    // that a range one short would give another mask.
    EXPECT_EQ(ToHex(OldPasswordScramble("secret", "12345678")), "5645cb28b85b30cb");
    EXPECT_EQ(ToHex(OldPasswordScramble("a", "ABCDEFGH")), "464c8a3909752e15");
    EXPECT_EQ(OldPasswordScramble("", "ABCDEFGH"), "");
}

TEST(Scramble, RsaOaepRoundTrip) {
    struct Case {
        const char* Name;
        std::string Password;
    };
    // OAEP with SHA-1 leaves 256 - 2 * 20 - 2 = 214 bytes under a 2048-bit key, and the zero byte
    // after the password takes one, hence 213.
    const Case cases[] = {
        {"short", "123456"},
        {"longer than the scramble, so it repeats", "a password of more than twenty bytes"},
        {"empty", ""},
        {"largest that fits a 2048-bit key", std::string(213, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto cipher = RsaEncryptPassword(c.Password, kScramble, testsupport::TestRsaPublicPem());
        ASSERT_TRUE(cipher.ok()) << cipher.error().Message;
        EXPECT_EQ(cipher.value().size(), 256u);
        // Rebuilds what was encrypted: the password with its zero byte, masked with the scramble.
        // The 36-character password makes 37 bytes, so its 21st byte meets the scramble's first
        // byte again.
        std::string plain = c.Password;
        plain.push_back('\0');
        EXPECT_EQ(ToHex(testsupport::TestRsaDecrypt(cipher.value())), ToHex(XorRepeated(plain, kScramble)));
    }
}

TEST(Scramble, RsaFailuresNeverQuoteThePassword) {
    const std::string password(214, 'S');  // one byte more than OAEP allows
    const auto tooLong = RsaEncryptPassword(password, kScramble, testsupport::TestRsaPublicPem());
    ASSERT_FALSE(tooLong.ok());
    // Looks for a run of four, so that a shortened quotation of the password is caught as well.
    EXPECT_EQ(tooLong.error().Message.find("SSSS"), std::string::npos);

    const auto noKey = RsaEncryptPassword("secret", kScramble, "not a key");
    ASSERT_FALSE(noKey.ok());
    EXPECT_EQ(noKey.error().Message.find("secret"), std::string::npos);

    EXPECT_TRUE(HasPemPublicKey(testsupport::TestRsaPublicPem()));
    // The armour lines are not enough: AAAA decodes to three zero bytes, which form no key.
    EXPECT_FALSE(HasPemPublicKey("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"));
    EXPECT_FALSE(HasPemPublicKey(""));
}

TEST(Scramble, RsaKeyInPkcs1Form) {
    // Some servers send "-----BEGIN RSA PUBLIC KEY-----" rather than the
    // SubjectPublicKeyInfo form.
    EVP_PKEY* key = nullptr;
    {
        const std::string& pem = testsupport::TestRsaPublicPem();
        // The BIO reads straight from the string's memory, so pem must stay alive until the BIO is
        // freed. The key read from it is independent and is freed further down.
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
    }
    ASSERT_NE(key, nullptr);
    // For an RSA key the "type-specific" structure is the PKCS#1 form.
    OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr);
    unsigned char* data = nullptr;
    std::size_t length = 0;
    // With data null on entry the encoder allocates the buffer itself; it is copied into pkcs1
    // before OPENSSL_free releases it.
    ASSERT_EQ(OSSL_ENCODER_to_data(ctx, &data, &length), 1);
    const std::string pkcs1(reinterpret_cast<char*>(data), length);
    OPENSSL_free(data);
    OSSL_ENCODER_CTX_free(ctx);
    EVP_PKEY_free(key);
    // Without this check the test could pass on the usual form and prove nothing about this one.
    ASSERT_NE(pkcs1.find("BEGIN RSA PUBLIC KEY"), std::string::npos);

    EXPECT_TRUE(HasPemPublicKey(pkcs1));
    const auto cipher = RsaEncryptPassword("123456", kScramble, pkcs1);
    ASSERT_TRUE(cipher.ok());
    // A length of 7 takes in the literal's terminating zero, which is part of the encrypted text.
    EXPECT_EQ(ToHex(testsupport::TestRsaDecrypt(cipher.value())),
              ToHex(XorRepeated(std::string("123456", 7), kScramble)));
}

TEST(Scramble, ClearPasswordEndsWithZero) {
    // Here an empty password still yields its zero byte, unlike the hashed answers, which are
    // empty.
    EXPECT_EQ(ToHex(ClearPasswordAnswer("pw")), "707700");
    EXPECT_EQ(ToHex(ClearPasswordAnswer("")), "00");
}

TEST(Scramble, XorRepeatsTheKey) {
    EXPECT_EQ(ToHex(XorRepeated(Hex("000000000000"), Hex("0102"))), "010201020102");
    // An empty key has no byte to repeat, so the data must come back unchanged.
    EXPECT_EQ(XorRepeated("abc", ""), "abc");
}

}  // namespace
