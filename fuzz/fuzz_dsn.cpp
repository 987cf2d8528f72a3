// The connection-string reader. Besides "no crash":
// - the password never shows: the same string with another password of the
//   same length gives the same message, or the same settings but for the
//   password, which is the text between the first ':' and the last '@'
//   before the last '/';
// - round trip: settings written back as a connection string read back as
//   the same settings.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "fuzz_support.h"
#include "util/connstr/dsn.h"

namespace {

using connstr::ConnectionSettings;

// Where the password sits, by the rules of the format; nullopt without one.
std::optional<std::pair<std::size_t, std::size_t>> PasswordSpan(std::string_view dsn) {
    const std::size_t slash = dsn.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::size_t at = dsn.substr(0, slash).rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t colon = dsn.substr(0, at).find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return std::make_pair(colon + 1, at);
}

std::string PercentEncoded(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

// Every field as the reader takes it; values that are decoded are written
// percent-encoded, the rest as they are.
std::string Written(const ConnectionSettings& s) {
    std::string out = s.UserName + ":" + s.Password + "@" + s.Network + "(" + s.Address + ")/" + s.DatabaseName +
                      "?collation=" + s.collation;
    switch (s.loc.Kind) {
        case connstr::TimeZone::Kind::Utc: out += "&loc=UTC"; break;
        case connstr::TimeZone::Kind::Local: out += "&loc=Local"; break;
        case connstr::TimeZone::Kind::Named: out += "&loc=" + PercentEncoded(s.loc.Name); break;
    }
    out += "&maxAllowedPacket=" + std::to_string(s.maxAllowedPacket);
    if (!s.tls.empty()) out += "&tls=" + s.tls;
    out += "&timeout=" + std::to_string(s.timeout.count()) + "ns";
    out += "&readTimeout=" + std::to_string(s.readTimeout.count()) + "ns";
    out += "&writeTimeout=" + std::to_string(s.writeTimeout.count()) + "ns";
    const std::pair<const char*, bool> flags[] = {
        {"allowAllFiles", s.allowAllFiles},
        {"allowCleartextPasswords", s.allowCleartextPasswords},
        {"allowFallbackToPlaintext", s.allowFallbackToPlaintext},
        {"allowNativePasswords", s.allowNativePasswords},
        {"allowOldPasswords", s.allowOldPasswords},
        {"checkConnLiveness", s.checkConnLiveness},
        {"clientFoundRows", s.clientFoundRows},
        {"columnsWithAlias", s.columnsWithAlias},
        {"interpolateParams", s.interpolateParams},
        {"multiStatements", s.multiStatements},
        {"parseTime", s.parseTime},
        {"rejectReadOnly", s.rejectReadOnly},
    };
    for (const auto& [name, value] : flags) out += std::string("&") + name + (value ? "=true" : "=false");
    for (const auto& [name, value] : s.SessionVariables) out += "&" + name + "=" + PercentEncoded(value);
    return out;
}

void CheckPasswordNeverShows(std::string_view dsn, const util::Result<ConnectionSettings>& first) {
    const auto span = PasswordSpan(dsn);
    if (!span) return;
    std::string other(dsn);
    for (std::size_t i = span->first; i < span->second; ++i) other[i] = other[i] == 'x' ? 'y' : 'x';
    const util::Result<ConnectionSettings> second = connstr::ParseConnectionString(other);
    fuzz::Check(first.ok() == second.ok(), "the password decides whether the string is read", dsn);
    if (!first) {
        fuzz::Check(first.error().Message == second.error().Message, "the password changes the message",
                    first.error().Message);
        return;
    }
    fuzz::Check(first->Password == dsn.substr(span->first, span->second - span->first),
                "the password is not the text between the first ':' and the last '@'", dsn);
    ConnectionSettings a = first.value();
    ConnectionSettings b = second.value();
    a.Password.clear();
    b.Password.clear();
    fuzz::Check(a == b, "the password changes other settings", dsn);
}

void CheckRoundTrip(std::string_view dsn, const ConnectionSettings& settings) {
    const std::string written = Written(settings);
    const util::Result<ConnectionSettings> again = connstr::ParseConnectionString(written);
    if (!again) fuzz::Broken("settings written back are refused", written + "\n  " + again.error().Message);
    ConnectionSettings want = settings;
    // A tcp address that held a bracket but no ':', and was no bracketed
    // host, had ":3306" appended; read again it is put in brackets
    // (tests/connstr/dsn_test.cpp, BracketWithoutColonChangesOnceMoreWhenReadAgain),
    // and the name its certificate must match may change with it.
    const std::string_view address = settings.Address;
    const std::string_view before = address.substr(0, address.size() < 5 ? 0 : address.size() - 5);
    if (settings.Network == "tcp" && address.ends_with(":3306") && before.find(':') == std::string_view::npos &&
        before.find_first_of("[]") != std::string_view::npos && !(before.starts_with('[') && before.ends_with(']'))) {
        want.Address = "[" + settings.Address + "]:3306";
        want.TlsSettings = again->TlsSettings;
    }
    fuzz::Check(want == again.value(), "settings written back read differently", std::string(dsn) + "\n  " + written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view dsn = fuzz::AsText(data, size);
    const util::Result<ConnectionSettings> settings = connstr::ParseConnectionString(dsn);
    CheckPasswordNeverShows(dsn, settings);
    if (settings) CheckRoundTrip(dsn, settings.value());
    return 0;
}
