// The public key a server hands out for the RSA exchange of
// caching_sha2_password and sha256_password, checked before the password is
// encrypted under it: the server, or whoever answers in its place, chooses
// the key, and a key with the exponent 1, a short modulus or one that is no
// RSA key at all would let the password out in a form a listener undoes.
// The keys are written here as DER by hand, so that they can be as broken
// as a hostile server sends them.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <map>
#include <memory>

#include "codec/codec_test_util.h"
#include "support/hex.h"
#include "support/test_crypto.h"
#include "util/connstr/codec/auth_engine.h"
#include "util/connstr/codec/capabilities.h"
#include "util/connstr/codec/scramble.h"

namespace {

using namespace connstr::codec;
using testsupport::Hex;
using testsupport::ToHex;

const std::string kScramble = Hex("101112131415161718191a1b1c1d1e1f20212223");
const std::string kPassword = "123456";

struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

std::string Der(unsigned char tag, std::string_view content) {
    std::string out(1, static_cast<char>(tag));
    const std::size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        std::string length;
        for (std::size_t rest = n; rest != 0; rest >>= 8) length.insert(length.begin(), static_cast<char>(rest & 0xFF));
        out += static_cast<char>(0x80 | length.size());
        out += length;
    }
    out += content;
    return out;
}

// The DER content of a non-negative INTEGER.
std::string Unsigned(const BIGNUM* n) {
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(n)), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(bytes.data()));
    if (bytes.empty() || (static_cast<unsigned char>(bytes[0]) & 0x80) != 0) bytes.insert(bytes.begin(), '\0');
    return bytes;
}

std::string Pem(const char* label, std::string_view der) {
    std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                        reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()));
    base64.resize(static_cast<std::size_t>(length));
    std::string out = std::string("-----BEGIN ") + label + "-----\n";
    for (std::size_t i = 0; i < base64.size(); i += 64) out += base64.substr(i, 64) + "\n";
    return out + "-----END " + label + "-----\n";
}

// A SubjectPublicKeyInfo for rsaEncryption holding the two INTEGERs as given
// (their DER contents).
std::string RsaPem(std::string_view modulus, std::string_view exponent) {
    const std::string algorithm = Der(0x30, Hex("06092a864886f70d010101") + Hex("0500"));
    const std::string key = Der(0x30, Der(0x02, modulus) + Der(0x02, exponent));
    return Pem("PUBLIC KEY", Der(0x30, algorithm + Der(0x03, std::string(1, '\0') + key)));
}

std::string RsaPem(const BIGNUM* n, const BIGNUM* e) { return RsaPem(Unsigned(n), Unsigned(e)); }

// An odd number of exactly `bits` bits (no product of two primes: the public
// operation does not care, and the checks do not look).
Bn OddNumber(int bits) {
    Bn n(BN_new());
    BN_rand(n.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
    return n;
}

Bn Number(std::uint64_t value) {
    Bn n(BN_new());
    BN_set_word(n.get(), value);
    return n;
}

Bn Plus(const BIGNUM* a, std::int64_t b) {
    Bn n(BN_dup(a));
    if (b >= 0) {
        BN_add_word(n.get(), static_cast<BN_ULONG>(b));
    } else {
        BN_sub_word(n.get(), static_cast<BN_ULONG>(-b));
    }
    return n;
}

Bn PowerOfTwoPlusOne(int power) {
    Bn n(BN_new());
    BN_set_bit(n.get(), power);
    BN_set_bit(n.get(), 0);
    return n;
}

std::string PublicPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return out;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// A real key pair with the given modulus size and exponent, made once per
// pair of them.
EVP_PKEY* RealKey(unsigned bits, unsigned exponent) {
    static std::map<std::pair<unsigned, unsigned>, std::unique_ptr<EVP_PKEY, PkeyFree>> made;
    auto& key = made[{bits, exponent}];
    if (!key) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        Bn e = Number(exponent);
        EVP_PKEY* out = nullptr;
        if (EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(bits)) == 1 &&
            EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e.get()) == 1) {
            EVP_PKEY_keygen(ctx, &out);
        }
        EVP_PKEY_CTX_free(ctx);
        key.reset(out);
    }
    return key.get();
}

const std::string kRefused = "the server's RSA public key ";

struct KeyCase {
    const char* Name;
    std::string Pem;
    std::string Error;            // empty: the password is encrypted
    std::size_t CipherBytes = 0;  // when it is: the modulus's length
    EVP_PKEY* Private = nullptr;  // when known: the cipher decrypts to the masked password
};

std::vector<KeyCase> KeyCases() {
    const Bn e65537 = Number(65537);
    const Bn n2048 = OddNumber(2048);
    const Bn n4096 = OddNumber(4096);
    const Bn even2048 = Plus(n2048.get(), -1);
    EVP_PKEY* real1024 = RealKey(1024, 65537);
    EVP_PKEY* real2048e3 = RealKey(2048, 3);
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    const std::string ecPem = PublicPem(ec);
    EVP_PKEY_free(ec);
    EVP_PKEY* ed = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    const std::string edPem = PublicPem(ed);
    EVP_PKEY_free(ed);
    // The valid key's DER with its last bytes changed, and cut short.
    const std::string valid = RsaPem(n2048.get(), e65537.get());
    std::string garbled = Pem("PUBLIC KEY", Hex("3082") + std::string(40, 'x'));
    return {
        // clang-format off
        {"the smallest modulus taken, a real key", PublicPem(real1024), "", 128, real1024},
        {"exponent 3, a real key", PublicPem(real2048e3), "", 256, real2048e3},
        {"largest modulus taken", RsaPem(OddNumber(16384).get(), e65537.get()), "", 2048},
        {"exponent just below the modulus", RsaPem(n2048.get(), Plus(n2048.get(), -2).get()), "", 256},
        {"exponent of 64 bits with a 4096-bit modulus", RsaPem(n4096.get(), PowerOfTwoPlusOne(63).get()), "", 512},
        // Integers without the zero byte that keeps them positive in DER:
        // OpenSSL reads them as unsigned, a key like any other.
        {"modulus with its top bit as a sign", RsaPem(Unsigned(n2048.get()).substr(1), Unsigned(e65537.get())), "",
         256},

        {"16-bit modulus", RsaPem(OddNumber(16).get(), Number(3).get()),
         kRefused + "has a modulus of 16 bits, fewer than the 1024 needed"},
        {"512-bit modulus", RsaPem(OddNumber(512).get(), e65537.get()),
         kRefused + "has a modulus of 512 bits, fewer than the 1024 needed"},
        {"one bit short of 1024", RsaPem(OddNumber(1023).get(), e65537.get()),
         kRefused + "has a modulus of 1023 bits, fewer than the 1024 needed"},
        {"16385-bit modulus", RsaPem(OddNumber(16385).get(), e65537.get()),
         kRefused + "has a modulus of 16385 bits, more than the 16384 supported"},
        {"20000-bit modulus", RsaPem(OddNumber(20000).get(), e65537.get()),
         kRefused + "has a modulus of 20000 bits, more than the 16384 supported"},
        {"even modulus", RsaPem(even2048.get(), e65537.get()), kRefused + "has an even modulus"},

        {"exponent 0", RsaPem(n2048.get(), Number(0).get()),
         kRefused + "has the exponent 0, which leaves the password readable to anyone"},
        {"exponent 1", RsaPem(n2048.get(), Number(1).get()),
         kRefused + "has the exponent 1, which leaves the password readable to anyone"},
        {"exponent 2", RsaPem(n2048.get(), Number(2).get()), kRefused + "has an even exponent"},
        {"even exponent below the modulus", RsaPem(n2048.get(), Plus(n2048.get(), -1).get()),
         kRefused + "has an even exponent"},

        {"exponent equal to the modulus", RsaPem(n2048.get(), n2048.get()),
         kRefused + "has an exponent that is not below its modulus"},
        {"exponent above the modulus", RsaPem(n2048.get(), Plus(n2048.get(), 2).get()),
         kRefused + "has an exponent that is not below its modulus"},
        {"exponent of 65 bits with a 4096-bit modulus", RsaPem(n4096.get(), PowerOfTwoPlusOne(64).get()),
         kRefused + "has an exponent of 65 bits, more than the 64 supported with a modulus above 3072 bits"},
        {"EC key", ecPem, "the server's public key is of type EC, not RSA"},
        {"Ed25519 key", edPem, "the server's public key is of type ED25519, not RSA"},
        // clang-format on
        {"broken DER", garbled, "the server's public key cannot be read"},
        {"DER cut short", Pem("PUBLIC KEY", Hex("3082010a0282010100c0ffee")), "the server's public key cannot be read"},
        {"PEM of 1 MB", Pem("PUBLIC KEY", std::string(768 * 1024, 'A')), "the server's public key cannot be read"},
        {"valid key in a damaged armour", valid.substr(0, valid.size() / 2), "the server's public key cannot be read"},
    };
}

TEST(RsaKey, CheckedBeforeThePasswordIsEncrypted) {
    for (const auto& c : KeyCases()) {
        SCOPED_TRACE(c.Name);
        const auto cipher = RsaEncryptPassword(kPassword, kScramble, c.Pem);
        if (!c.Error.empty()) {
            ASSERT_FALSE(cipher.ok()) << ToHex(cipher.value().substr(0, 32));
            EXPECT_EQ(cipher.error().Message, c.Error);
            continue;
        }
        ASSERT_TRUE(cipher.ok()) << cipher.error().Message;
        EXPECT_EQ(cipher.value().size(), c.CipherBytes);
        if (c.Private != nullptr) {
            EXPECT_EQ(ToHex(testsupport::RsaOaepDecrypt(c.Private, cipher.value())),
                      ToHex(XorRepeated(kPassword + std::string(1, '\0'), kScramble)));
        }
    }
}

// Through the authentication exchange: a refused key ends it with the same
// text, and nothing follows the request for the key (the password does not
// leave in any form); a text that holds no key at all is the server's
// "no Pem data" failure, quoting at most a bounded excerpt of it.
TEST(RsaKey, RefusedKeyEndsTheExchange) {
    connstr::ConnectionSettings settings;
    settings.UserName = "root";
    settings.Password = kPassword;
    Greeting g;
    g.ServerVersion = "8.0.36";
    g.ConnectionId = 1;
    g.Scramble = kScramble;
    g.Capabilities = 0xDFFFFFFF & ~CLIENT_SSL;
    g.Collation = 255;
    g.AuthMethod = "caching_sha2_password";
    const std::string greeting = EncodeGreeting(g);
    for (const auto& c : KeyCases()) {
        SCOPED_TRACE(c.Name);
        const auto t =
            testsupport::RunEngine(settings, {}, greeting, {Hex("0104"), Hex("01") + c.Pem, Hex("00 00 00 0200 0000")});
        if (c.Error.empty()) {
            EXPECT_EQ(t.End, AuthActionKind::Done) << t.Error.Message;
            ASSERT_EQ(t.Sent.size(), 3u);
            EXPECT_EQ(t.Sent.back().size(), c.CipherBytes);
            continue;
        }
        EXPECT_EQ(t.End, AuthActionKind::Fail);
        ASSERT_EQ(t.Sent.size(), 2u);  // the handshake response and the request for the key
        EXPECT_EQ(ToHex(t.Sent.back()), "02");
        if (c.Error != "the server's public key cannot be read") {
            EXPECT_EQ(t.Error.Message, c.Error);
        } else {
            EXPECT_EQ(t.Error.Message.rfind("No Pem data found, data: -----BEGIN PUBLIC KEY-----", 0), 0u)
                << t.Error.Message;
            EXPECT_LT(t.Error.Message.size(), 1200u);
        }
    }
}

}  // namespace
