#include "util/connstr/codec/scramble.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>

namespace connstr::codec {

namespace {

struct DigestCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct DecoderCtxFree {
    void operator()(OSSL_DECODER_CTX* ctx) const { OSSL_DECODER_CTX_free(ctx); }
};
struct BignumFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

// The bounds of an RSA modulus the client encrypts under: below 1024 bits a
// key is broken in hours; above 16384 bits OpenSSL refuses it, and the
// public operation costs more than any server's key needs. Above 3072 bits
// OpenSSL also takes exponents of at most 64 bits only.
constexpr int kMinModulusBits = 1024;
constexpr int kMaxModulusBits = 16384;
constexpr int kLargeModulusBits = 3072;
constexpr int kMaxLargeModulusExponentBits = 64;
// OAEP with SHA-1 takes two digests and two bytes of the modulus's length.
constexpr std::size_t kOaepOverhead = 2 * 20 + 2;

// The digest of the concatenated parts. A digest failure (out of memory)
// gives an empty string, which no server accepts.
std::string Digest(const EVP_MD* md, std::initializer_list<std::string_view> parts) {
    std::unique_ptr<EVP_MD_CTX, DigestCtxFree> ctx(EVP_MD_CTX_new());
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) return {};
    for (std::string_view part : parts) {
        if (EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) return {};
    }
    if (EVP_DigestFinal_ex(ctx.get(), out.data(), &length) != 1) return {};
    std::string result(reinterpret_cast<const char*>(out.data()), length);
    // The buffer can hold a single hash of the password, which is enough to answer any scramble;
    // the callers wipe the returned copy.
    OPENSSL_cleanse(out.data(), out.size());
    return result;
}

// Overwrites a string holding secret bytes before it is released.
void Wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// The public key of any type in a PEM text, or null: whether it is an RSA
// key the client can use is RsaKeyFault's to say.
std::unique_ptr<EVP_PKEY, PkeyFree> ReadPublicKey(std::string_view pem) {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderCtxFree> ctx(
        OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, nullptr, EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    if (!ctx) return nullptr;
    const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
    std::size_t length = pem.size();
    if (OSSL_DECODER_from_data(ctx.get(), &data, &length) != 1) {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

Bignum KeyNumber(const EVP_PKEY* key, const char* name) {
    BIGNUM* n = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &n) != 1) return nullptr;
    return Bignum(n);
}

// What is wrong with a server's public key for encrypting the password
// under it, or empty when nothing is. A server (or whoever sits between it
// and the client) chooses the key: with the exponent 1 the "ciphertext" is
// the masked password itself, which anyone who saw the scramble unmasks; a
// short modulus is factored; an even one or an exponent not below it is no
// RSA key at all.
std::string RsaKeyFault(const EVP_PKEY* key) {
    if (!EVP_PKEY_is_a(key, "RSA")) {
        const char* type = EVP_PKEY_get0_type_name(key);
        return std::string("the server's public key is of type ") + (type != nullptr ? type : "unknown") + ", not RSA";
    }
    const std::string prefix = "the server's RSA public key ";
    Bignum n = KeyNumber(key, OSSL_PKEY_PARAM_RSA_N);
    Bignum e = KeyNumber(key, OSSL_PKEY_PARAM_RSA_E);
    if (!n || !e) return prefix + "cannot be read";
    const int bits = BN_num_bits(n.get());
    if (bits < kMinModulusBits) {
        return prefix + "has a modulus of " + std::to_string(bits) + " bits, fewer than the " +
               std::to_string(kMinModulusBits) + " needed";
    }
    if (bits > kMaxModulusBits) {
        return prefix + "has a modulus of " + std::to_string(bits) + " bits, more than the " +
               std::to_string(kMaxModulusBits) + " supported";
    }
    if (!BN_is_odd(n.get())) return prefix + "has an even modulus";
    if (BN_is_zero(e.get()) || BN_is_one(e.get())) {
        return prefix + "has the exponent " + (BN_is_zero(e.get()) ? "0" : "1") +
               ", which leaves the password readable to anyone";
    }
    if (!BN_is_odd(e.get())) return prefix + "has an even exponent";
    if (BN_cmp(e.get(), n.get()) >= 0) return prefix + "has an exponent that is not below its modulus";
    if (bits > kLargeModulusBits && BN_num_bits(e.get()) > kMaxLargeModulusExponentBits) {
        return prefix + "has an exponent of " + std::to_string(BN_num_bits(e.get())) + " bits, more than the " +
               std::to_string(kMaxLargeModulusExponentBits) + " supported with a modulus above " +
               std::to_string(kLargeModulusBits) + " bits";
    }
    return {};
}

}  // namespace

std::string ClearPasswordAnswer(std::string_view password) {
    std::string out(password);
    out.push_back('\0');
    return out;
}

std::string XorRepeated(std::string_view data, std::string_view key) {
    std::string out(data);
    if (key.empty()) return out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // With a 20-byte key, byte 20 of the data meets key[0] again.
        out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    }
    return out;
}

std::string NativePasswordScramble(std::string_view password, std::string_view scramble) {
    if (password.empty()) return {};
    std::string stage1 = Digest(EVP_sha1(), {password});
    std::string stage2 = Digest(EVP_sha1(), {stage1});
    // The server keeps stage2, so it can rebuild this mask, XOR it off the answer to get stage1,
    // and check that SHA1(stage1) equals stage2. Only 20 scramble bytes count, so a trailing 0x00
    // changes nothing.
    std::string mask = Digest(EVP_sha1(), {scramble.substr(0, 20), stage2});
    std::string answer = XorRepeated(stage1, mask);
    Wipe(stage1);
    Wipe(stage2);
    Wipe(mask);
    return answer;
}

std::string CachingSha2Scramble(std::string_view password, std::string_view nonce) {
    if (password.empty()) return {};
    std::string stage1 = Digest(EVP_sha256(), {password});
    std::string stage2 = Digest(EVP_sha256(), {stage1});
    std::string mask = Digest(EVP_sha256(), {stage2, nonce.substr(0, 20)});
    std::string answer = XorRepeated(stage1, mask);
    Wipe(stage1);
    Wipe(stage2);
    Wipe(mask);
    return answer;
}

// Decodes the key rather than looking for its header line, so true means that RsaEncryptPassword
// can read it too.
bool HasPemPublicKey(std::string_view pem) { return ReadPublicKey(pem) != nullptr; }

util::Result<std::string> RsaEncryptPassword(std::string_view password, std::string_view scramble,
                                             std::string_view pem) {
    auto key = ReadPublicKey(pem);
    if (!key) return util::Error("the server's public key cannot be read");
    if (std::string fault = RsaKeyFault(key.get()); !fault.empty()) return util::Error(std::move(fault));
    const auto modulusBytes = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
    if (password.size() + 1 + kOaepOverhead > modulusBytes) {
        return util::Error("the password cannot be encrypted with the server's public key (too long for the key)");
    }
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1) {
        return util::Error("RSA encryption with the server's public key is not available");
    }

    std::string plain = ClearPasswordAnswer(password);
    std::string masked = XorRepeated(plain, scramble.substr(0, 20));
    Wipe(plain);

    std::size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(masked.data());
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &length, in, masked.size()) != 1) {
        Wipe(masked);
        return util::Error("the password cannot be encrypted with the server's public key");
    }
    std::string out(length, '\0');
    const int rc =
        EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length, in, masked.size());
    Wipe(masked);
    if (rc != 1) return util::Error("the password cannot be encrypted with the server's public key");
    out.resize(length);
    return out;
}

std::pair<std::uint32_t, std::uint32_t> OldPasswordHash(std::string_view text) {
    std::uint32_t nr = 1345345333u;
    std::uint32_t add = 7;
    std::uint32_t nr2 = 0x12345671u;
    for (const char ch : text) {
        if (ch == ' ' || ch == '\t') continue;
        // Through unsigned char, so that bytes from 0x80 up add 128 to 255 instead of a
        // sign-extended value.
        const std::uint32_t c = static_cast<unsigned char>(ch);
        nr ^= (((nr & 63) + add) * c) + (nr << 8);
        nr2 += (nr2 << 8) ^ nr;
        add += c;
    }
    // For "a" (97), nr becomes 0x50305735 ^ (60 * 97 + 0x30573500) = 0x60671C89 and nr2 becomes
    // 0x6665C3FA; the mask drops the top bit, clear in both here.
    return {nr & 0x7FFFFFFFu, nr2 & 0x7FFFFFFFu};
}

std::string OldPasswordScramble(std::string_view password, std::string_view message) {
    if (password.empty()) return {};
    const auto [p1, p2] = OldPasswordHash(password);
    const auto [m1, m2] = OldPasswordHash(message.substr(0, 8));
    constexpr std::uint64_t kMax = 0x3FFFFFFF;
    std::uint64_t seed1 = (p1 ^ m1) % kMax;
    std::uint64_t seed2 = (p2 ^ m2) % kMax;
    const auto rnd = [&] {
        seed1 = (seed1 * 3 + seed2) % kMax;
        // Uses the seed1 just updated, so these two lines cannot be swapped. Both seeds stay below
        // kMax, which keeps the result below 1.
        seed2 = (seed1 + seed2 + 33) % kMax;
        return static_cast<double>(seed1) / static_cast<double>(kMax);
    };
    std::string out(8, '\0');
    for (char& c : out) c = static_cast<char>(static_cast<int>(std::floor(rnd() * 31)) + 64);
    // The ninth draw, so it must come after the eight above. It is at most 30 and changes only the
    // low five bits: the bytes, 64 to 94 before, end up within 64 to 95 and are never zero.
    const auto extra = static_cast<char>(static_cast<int>(std::floor(rnd() * 31)));
    for (char& c : out) c = static_cast<char>(c ^ extra);
    return out;
}

}  // namespace connstr::codec
