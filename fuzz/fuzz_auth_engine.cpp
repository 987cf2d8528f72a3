// The authentication engine driven by server packets. Input: a settings byte
// (bit 0 allowNativePasswords, 1 allowOldPasswords, 2
// allowCleartextPasswords, 3-4 TLS none / skip-verify / preferred / true,
// 5 local socket, 6 clientFoundRows, 7 a database named), then records: the
// password, the greeting and the server's later packets. Besides "no crash",
// the properties of tests/support/auth_properties.h, judged from the
// settings and the bytes that went each way: the engine always ends, uses
// TLS as the settings and the greeting say, and the password never shows
// and leaves in clear only where the server asked for it in clear and the
// settings allow it.
// RAND_set_rand_method is deprecated, and the one way to give RSA's padding
// repeatable bytes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "support/auth_properties.h"

namespace {

// The random bytes of the RSA padding from a generator restarted with each
// input: an input always runs the same way, and a campaign with one seed
// tries the same inputs.
std::uint64_t randomState = 0;

int RepeatableBytes(unsigned char* out, int size) {
    for (int i = 0; i < size; ++i) {
        randomState = randomState * 6364136223846793005u + 1442695040888963407u;
        out[i] = static_cast<unsigned char>(randomState >> 56);
    }
    return 1;
}

int RepeatableStatus() { return 1; }

const RAND_METHOD kRepeatable = {nullptr, RepeatableBytes, nullptr, nullptr, RepeatableBytes, RepeatableStatus};

connstr::ConnectionSettings Settings(std::uint8_t bits, std::string password) {
    connstr::ConnectionSettings s;
    s.UserName = "fuzz";
    s.Password = std::move(password);
    s.allowNativePasswords = (bits & 1) != 0;
    s.allowOldPasswords = (bits & 2) != 0;
    s.allowCleartextPasswords = (bits & 4) != 0;
    switch ((bits >> 3) & 3) {
        case 0: break;
        case 1:
            s.tls = "skip-verify";
            s.TlsSettings = connstr::TlsClientSettings{false, ""};
            break;
        case 2:
            s.tls = "preferred";
            s.TlsSettings = connstr::TlsClientSettings{false, ""};
            s.allowFallbackToPlaintext = true;
            break;
        default:
            s.tls = "true";
            s.TlsSettings = connstr::TlsClientSettings{true, "localhost"};
            break;
    }
    if (bits & 32) {
        s.Network = "unix";
        s.Address = "/tmp/mysql.sock";
    }
    s.clientFoundRows = (bits & 64) != 0;
    if (bits & 128) s.DatabaseName = "qan_fat";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RAND_set_rand_method(&kRepeatable);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    randomState = 0;
    if (size < 1) return -1;
    const std::vector<std::string_view> records = fuzz::Records(fuzz::AsText(data + 1, size - 1));
    if (records.size() < 2) return -1;
    const connstr::ConnectionSettings settings = Settings(data[0], std::string(records[0]));
    const std::vector<std::string_view> server(records.begin() + 1, records.end());

    static const testsupport::AuthProperties kProperties(fuzz::Broken);
    kProperties.Exchange(settings, {.UnixSocket = settings.Network == "unix"}, server);
    return 0;
}
