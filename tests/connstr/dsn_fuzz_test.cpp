// Random and mutated connection strings: the reader must never crash, and no
// failure may show the password of a well-formed account prefix.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "util/connstr/dsn.h"

namespace {

using connstr::ParseConnectionString;

// The password holds the characters that divide a connection string ('/', '@', ':', '?' and
// parentheses) and an escape, %zz, that cannot be decoded. A reader that splits at the wrong one,
// or decodes the account, loses part of it.
constexpr std::string_view kPassword = "Pw/s3cr@t:K3y(x)?%zz+";

// Deterministic on every platform: only the engine's raw output is used.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    // n must not be zero, because the remainder would be undefined. Callers that index into a
    // string test for empty first or pass its size plus one.
    std::size_t Below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
    bool OneIn(std::size_t n) { return Below(n) == 0; }

private:
    std::mt19937_64 engine_;
};

const std::vector<std::string>& Fragments() {
    static const std::vector<std::string> kFragments = {
        // clang-format off
        "/", "@", ":", "(", ")", "?", "&", "=", "%", "+", ".", "-", "..", "%2F", "%2f", "%zz", "%4", "%%",
        "tcp", "tcp(", "unix(", "tcp6", "[::1]", ":3306", "127.0.0.1", "db", "x=1", "\xC2\xB5", "\xCE\xBC",
        "tls=", "loc=", "timeout=", "readTimeout=", "maxAllowedPacket=", "serverPubKey=", "collation=",
        "interpolateParams=", "compress", "strict=", "charset=", "parseTime=", "allowNativePasswords=",
        "true", "false", "TRUE", "skip-verify", "PREFERRED", "UTC", "Local", "Asia%2FShanghai",
        "gbk_chinese_ci", "1", "0", "-1", "30s", "1.5h", "9223372036854775807", "2562048h", "ns", "ms",
        std::string("\0", 1), "\xFF", "\\", "\"",
        // clang-format on
    };
    return kFragments;
}

// None of these holds a raw '/', so until a mutation adds one, the slash that the tests put before
// the suffix is the last in the string.
const std::vector<std::string>& Suffixes() {
    static const std::vector<std::string> kSuffixes = {
        "",
        "db",
        "db?parseTime=true&loc=Asia%2FShanghai&tls=preferred",
        "db?x=%27a%27&charset=utf8mb4,utf8&timeout=1m30s&maxAllowedPacket=0",
        "?interpolateParams=true&collation=gbk_bin",
        "db?tls=true&readTimeout=500ms&writeTimeout=-1s&strict&compress",
        "db?serverPubKey=&tls=Skip-Verify&loc=Local&sql_mode=%27TRADITIONAL%27",
    };
    return kSuffixes;
}

const std::vector<std::string>& Locations() {
    static const std::vector<std::string> kLocations = {
        "", "tcp(127.0.0.1:3306)", "tcp(::1)", "unix(/tmp/mysql.sock)", "tcp6(::1)", "()", "tcp",
    };
    return kLocations;
}

// One time in four this is a raw byte from 0 to 255, NUL included; otherwise it is a whole
// fragment.
std::string RandomPiece(Rng& rng) {
    if (rng.OneIn(4)) return std::string(1, static_cast<char>(rng.Below(256)));
    return Fragments()[rng.Below(Fragments().size())];
}

// Applies one random edit in place. On an empty string only the insertion has an effect; the other
// cases skip it, as they would call Below(0).
void Mutate(Rng& rng, std::string& s) {
    switch (rng.Below(4)) {
        case 0:  // insert
            s.insert(rng.Below(s.size() + 1), RandomPiece(rng));
            break;
        case 1:  // delete a run
            if (!s.empty()) {
                const std::size_t at = rng.Below(s.size());
                // erase stops at the end of the string, so a run of 1 to 4 bytes may come out
                // shorter.
                s.erase(at, 1 + rng.Below(4));
            }
            break;
        case 2:  // replace one byte
            if (!s.empty()) s[rng.Below(s.size())] = RandomPiece(rng).front();
            break;
        default:  // duplicate a slice
            if (!s.empty()) {
                const std::size_t at = rng.Below(s.size());
                // substr makes a copy before the insertion, so s can grow without disturbing the
                // slice of up to 12 bytes.
                s.insert(rng.Below(s.size() + 1), s.substr(at, 1 + rng.Below(12)));
            }
            break;
    }
}

// Checks what holds for every successful reading.
void CheckSettings(const std::string& dsn, const connstr::ConnectionSettings& s, int& reported) {
    // The reader is expected to store the mode in lower case, so a stored "TRUE" would count as
    // inconsistent.
    const bool tlsModeOn = s.tls == "true" || s.tls == "skip-verify" || s.tls == "preferred";
    const bool ok = !s.Network.empty() && !s.Address.empty() && s.TlsSettings.has_value() == tlsModeOn &&
                    (s.tls.empty() || s.tls == "false" || tlsModeOn) && s.serverPubKey.empty();
    // The counter moves only on a failure and is shared with the calling loop, which stops once it
    // reaches five. PrintToString escapes unprintable bytes, so the input can be copied from the
    // log.
    if (!ok && reported++ < 5) ADD_FAILURE() << "inconsistent settings for " << testing::PrintToString(dsn);
}

TEST(ParseConnectionStringFuzz, MutatedParameterListsNeverShowThePassword) {
    Rng rng(0x5eed'c0ffee);
    int reported = 0;
    for (int i = 0; i < 120000 && reported < 5; ++i) {
        // Only the suffix is mutated, so the account in front stays well formed.
        const std::string prefix =
            "admin:" + std::string(kPassword) + "@" + Locations()[rng.Below(Locations().size())] + "/";
        std::string suffix = Suffixes()[rng.Below(Suffixes().size())];
        const std::size_t mutations = 1 + rng.Below(8);
        for (std::size_t m = 0; m < mutations; ++m) Mutate(rng, suffix);
        const std::string dsn = prefix + suffix;

        auto r = ParseConnectionString(dsn);
        if (r.ok()) {
            CheckSettings(dsn, r.value(), reported);
            // The account always ends at an '@' at or after the prefix's.
            if (r->UserName != "admin" || r->Password.rfind(kPassword, 0) != 0) {
                if (reported++ < 5) ADD_FAILURE() << "account lost for " << testing::PrintToString(dsn);
            }
        } else {
            const std::string& message = r.error().Message;
            // The shorter piece catches a message that quotes only part of the password, for
            // example what follows its '/'.
            if (message.empty() || message.find(kPassword) != std::string::npos ||
                message.find("s3cr@t") != std::string::npos) {
                if (reported++ < 5) {
                    ADD_FAILURE() << "message " << testing::PrintToString(message) << " for "
                                  << testing::PrintToString(dsn);
                }
            }
        }
    }
}

TEST(ParseConnectionStringFuzz, RandomStringsNeverCrash) {
    Rng rng(20240611);
    int reported = 0;
    for (int i = 0; i < 120000 && reported < 5; ++i) {
        std::string dsn;
        if (rng.OneIn(2)) {
            const std::size_t pieces = rng.Below(16);
            for (std::size_t p = 0; p < pieces; ++p) dsn += RandomPiece(rng);
        } else {
            // Here the mutations may hit the account too, so this test checks no account fields,
            // only consistency and a non-empty message.
            dsn = "u:p@" + Locations()[rng.Below(Locations().size())] + "/" + Suffixes()[rng.Below(Suffixes().size())];
            const std::size_t mutations = 1 + rng.Below(12);
            for (std::size_t m = 0; m < mutations; ++m) Mutate(rng, dsn);
        }
        auto r = ParseConnectionString(dsn);
        if (r.ok()) {
            CheckSettings(dsn, r.value(), reported);
        } else if (r.error().Message.empty() && reported++ < 5) {
            ADD_FAILURE() << "empty message for " << testing::PrintToString(dsn);
        }
    }
}

}  // namespace
