// The answers of the password authentication methods, computed from the
// password and the server's scramble. Pure functions over OpenSSL's digests
// and RSA; nothing here logs or keeps the password.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.h"

namespace connstr::codec {

// mysql_native_password, 20 bytes; empty for an empty password.
//   SHA1(password) XOR SHA1(scramble20 ‖ SHA1(SHA1(password)))
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_connection_phase_authentication_methods_native_password_authentication.html
std::string NativePasswordScramble(std::string_view password, std::string_view scramble);

// caching_sha2_password fast answer, 32 bytes; empty for an empty password.
//   SHA256(password) XOR SHA256(SHA256(SHA256(password)) ‖ nonce20)
// The double hash comes first, the nonce second (the order the MySQL server
// checks).
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_caching_sha2_authentication_exchanges.html
std::string CachingSha2Scramble(std::string_view password, std::string_view nonce);

// The password in clear, then 0x00: the answer of mysql_clear_password, of
// sha256_password over TLS, and of caching_sha2_password full authentication
// over a secure transport. Only ever sent where the method allows it.
// https://dev.mysql.com/doc/dev/mysql-server/latest/page_protocol_connection_phase_authentication_methods_clear_text_password.html
std::string ClearPasswordAnswer(std::string_view password);

// `data` XOR `key`, the key repeated over the whole length. An empty key
// leaves the data as it is.
std::string XorRepeated(std::string_view data, std::string_view key);

// True when `pem` holds a PEM-encoded public key ("PUBLIC KEY", or "RSA
// PUBLIC KEY") that OpenSSL can read, of any type: RsaEncryptPassword says
// what is wrong with one that is not an RSA key the client encrypts under.
bool HasPemPublicKey(std::string_view pem);

// Full authentication without a secure transport (caching_sha2_password
// and sha256_password):
//   RSA-OAEP( (password ‖ 0x00) XOR scramble-repeated )
// with SHA-1 as the OAEP digest and the MGF1 digest and an empty label
// (OpenSSL's RSA_PKCS1_OAEP_PADDING, RFC 8017). The ciphertext is as long as
// the key's modulus. Fails when the key cannot be read, when it is no RSA key
// fit to encrypt under (a modulus of 1024 to 16384 bits and odd; an exponent
// odd, greater than 1 and below the modulus, of at most 64 bits with a
// modulus above 3072 bits), with a text saying what is wrong with it, or when
// the password is too long for the key (more than k - 42 bytes with the
// zero byte); the error never quotes the password.
// https://dev.mysql.com/doc/refman/8.0/en/caching-sha2-pluggable-authentication.html
util::Result<std::string> RsaEncryptPassword(std::string_view password, std::string_view scramble,
                                             std::string_view pem);

// The pre-4.1 password hash: two 31-bit numbers; blanks and tabs skipped.
//   nr = 0x50305735, add = 7, nr2 = 0x12345671; for each byte c:
//   nr ^= (((nr & 63) + add) * c) + (nr << 8); nr2 += (nr2 << 8) ^ nr; add += c
// OLD_PASSWORD() shows the pair as 16 hex digits.
// https://dev.mysql.com/doc/internals/en/old-password-authentication.html
std::pair<std::uint32_t, std::uint32_t> OldPasswordHash(std::string_view text);

// mysql_old_password, 8 bytes (the method's answer adds a 0x00); empty for
// an empty password. `message` is the first 8 bytes of the scramble.
//   seed1 = (p1 ^ m1) % 0x3FFFFFFF, seed2 = (p2 ^ m2) % 0x3FFFFFFF
//   rnd(): seed1 = (seed1*3 + seed2) % max; seed2 = (seed1 + seed2 + 33) % max;
//          seed1 / max
//   out[i] = floor(rnd()*31) + 64 for 8 bytes; extra = floor(rnd()*31);
//   out[i] ^= extra
std::string OldPasswordScramble(std::string_view password, std::string_view message);

}  // namespace connstr::codec
