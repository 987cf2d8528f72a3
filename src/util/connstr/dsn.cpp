/*
 * Cuts connection-string text into pieces, stores them in a ConnectionSettings and then completes
 * it. ParseConnectionString cuts at the last '/', hands the left part to ReadAccountAndLocation
 * and the parameter list to ReadParameters, then lets Normalise fill gaps and derive the TLS
 * settings. They all write into one local object, so an error midway simply drops it half-filled.
 * Normalise has to come last, because its checks combine parameters that may come in any order and
 * because it reads an empty network or address as not given.
 */
#include "util/connstr/dsn.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "util/connstr/value_forms.h"

namespace connstr {
namespace {

using util::Error;
using util::Status;

// ParseConnectionString clears the Address default of ConnectionSettings, so these constants
// decide the result, not that initialiser. This one needs its port, as Normalise does not complete
// a default it has just filled in.
constexpr std::string_view kDefaultTcpAddress = "127.0.0.1:3306";
constexpr std::string_view kDefaultUnixAddress = "/tmp/mysql.sock";

// Collations whose multi-byte characters can hide a quote from client-side
// argument substitution.
constexpr std::array<std::string_view, 12> kUnsafeCollations{
    "big5_chinese_ci",    "sjis_japanese_ci",  "gbk_chinese_ci",
    "big5_bin",           "gb2312_bin",        "gbk_bin",
    "sjis_bin",           "cp932_japanese_ci", "cp932_bin",
    "gb18030_chinese_ci", "gb18030_bin",       "gb18030_unicode_520_ci",
};

struct BoolParameter {
    std::string_view Name;
    bool ConnectionSettings::*Field;
};
// A further boolean needs a row here and no new branch in ApplyParameter. The size must equal the
// number of rows: a surplus slot would be zero-filled, and the piece "=1" would match its empty
// name and write through a null member pointer.
constexpr std::array<BoolParameter, 12> kBoolParameters{{
    {"allowAllFiles", &ConnectionSettings::allowAllFiles},
    {"allowCleartextPasswords", &ConnectionSettings::allowCleartextPasswords},
    {"allowFallbackToPlaintext", &ConnectionSettings::allowFallbackToPlaintext},
    {"allowNativePasswords", &ConnectionSettings::allowNativePasswords},
    {"allowOldPasswords", &ConnectionSettings::allowOldPasswords},
    {"checkConnLiveness", &ConnectionSettings::checkConnLiveness},
    {"clientFoundRows", &ConnectionSettings::clientFoundRows},
    {"columnsWithAlias", &ConnectionSettings::columnsWithAlias},
    {"interpolateParams", &ConnectionSettings::interpolateParams},
    {"multiStatements", &ConnectionSettings::multiStatements},
    {"parseTime", &ConnectionSettings::parseTime},
    {"rejectReadOnly", &ConnectionSettings::rejectReadOnly},
}};

struct DurationParameter {
    std::string_view Name;
    std::chrono::nanoseconds ConnectionSettings::*Field;
};
constexpr std::array<DurationParameter, 3> kDurationParameters{{
    {"timeout", &ConnectionSettings::timeout},
    {"readTimeout", &ConnectionSettings::readTimeout},
    {"writeTimeout", &ConnectionSettings::writeTimeout},
}};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // The size test comes first because std::equal reads as many characters from b as a holds.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// An address of the form host:port (host without ':' and brackets) or
// [host]:port; the port may be empty and holds no bracket. In the second form
// the host is all between the leading '[' and the "]:" before the port, so an
// address that normalisation has put in brackets reads as one again.
// Gives the host, or nothing.
std::optional<std::string_view> SplitHost(std::string_view address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // What follows the last ':' must be a plain port. In "[::1]" that colon lies inside the
    // brackets, and the ']' after it shows that no port was given.
    if (address.find_first_of("[]", colon) != std::string_view::npos) return std::nullopt;
    if (address.front() == '[') {
        // A ']' must stand right before the colon. In "[::1]:3306" the colon is at 5, so three
        // characters from position 1 give "::1".
        if (colon < 2 || address[colon - 1] != ']') return std::nullopt;
        return address.substr(1, colon - 2);
    }
    const std::string_view host = address.substr(0, colon);
    // A second colon means a bare IPv6 address: "::1" would otherwise split into host ":" and port
    // "1".
    if (host.find_first_of(":[]") != std::string_view::npos) return std::nullopt;
    return host;
}

// Applies one name=value piece of the parameter list.
Status ApplyParameter(ConnectionSettings& s, std::string_view name, std::string_view value) {
    // Names match exactly, case included, so "parsetime" sets no field and ends as a session
    // variable.
    for (const BoolParameter& p : kBoolParameters) {
        if (name == p.Name) {
            auto b = ParseBool(value);
            if (!b) return b.takeError();
            s.*p.Field = *b;
            return {};
        }
    }
    for (const DurationParameter& p : kDurationParameters) {
        if (name == p.Name) {
            auto d = ParseDuration(value);
            if (!d) return d.takeError();
            s.*p.Field = *d;
            return {};
        }
    }
    if (name == "collation") {
        s.collation = std::string(value);
        return {};
    }
    // Refused whatever the value, even "false"; without this branch the name would drop through to
    // the session variables. The same holds for strict below.
    if (name == "compress") {
        return Error("compression not implemented yet");
    }
    if (name == "strict") {
        return Error(
            "strict mode has been removed. Ask for strictness through the session's sql_mode "
            "instead, for example sql_mode=%27TRADITIONAL%27");
    }
    if (name == "loc") {
        // A zone such as Asia/Tokyo has to arrive as Asia%2FTokyo, since a bare '/' would move the
        // point where ParseConnectionString cuts.
        auto zoneName = DecodeQueryComponent(value);
        if (!zoneName) return zoneName.takeError();
        auto zone = LookupTimeZone(*zoneName);
        if (!zone) return zone.takeError();
        s.loc = std::move(*zone);
        return {};
    }
    if (name == "maxAllowedPacket") {
        auto n = ParseInt64(value);
        if (!n) return n.takeError();
        s.maxAllowedPacket = *n;
        return {};
    }
    if (name == "serverPubKey") {
        auto key = DecodeQueryComponent(value);
        if (!key) return Error("invalid value for server pub key name: " + key.error().Message);
        s.serverPubKey = std::move(*key);
        return {};
    }
    if (name == "tls") {
        // Boolean spellings are folded to "true" or "false" and the two keywords to lower case, so
        // that Normalise can compare exact words: "tls=1" is stored as "true". Only what is left
        // is decoded as a name.
        if (auto b = ReadBool(value)) {
            s.tls = *b ? "true" : "false";
        } else if (EqualsIgnoringAsciiCase(value, "skip-verify")) {
            s.tls = "skip-verify";
        } else if (EqualsIgnoringAsciiCase(value, "preferred")) {
            s.tls = "preferred";
        } else {
            auto configName = DecodeQueryComponent(value);
            if (!configName) return Error("invalid value for TLS config name: " + configName.error().Message);
            s.tls = std::move(*configName);
        }
        return {};
    }
    // Anything else (charset included) is a session variable.
    auto decoded = DecodeQueryComponent(value);
    if (!decoded) return decoded.takeError();
    s.SessionVariables.insert_or_assign(std::string(name), std::move(*decoded));
    return {};
}

Status ReadParameters(ConnectionSettings& s, std::string_view list) {
    while (true) {
        const std::size_t amp = list.find('&');
        const std::string_view piece = list.substr(0, amp);
        const std::size_t eq = piece.find('=');
        // A piece without '=' is skipped, which also lets an empty list or "&&" through. Cutting
        // at the first '=' leaves later ones in the value: "a=b=c" sets a to "b=c".
        if (eq != std::string_view::npos) {
            Status applied = ApplyParameter(s, piece.substr(0, eq), piece.substr(eq + 1));
            if (!applied) return applied;
        }
        if (amp == std::string_view::npos) return {};
        list.remove_prefix(amp + 1);
    }
}

// Splits the text before the last '/' into credentials, network and address.
Status ReadAccountAndLocation(ConnectionSettings& s, std::string_view head) {
    std::string_view location = head;
    // The last '@' ends the credentials and the first ':' in them ends the user name, so a
    // password may hold both characters: "u:p:1@2@tcp" gives user u, password p:1@2 and network
    // tcp.
    const std::size_t at = head.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view credentials = head.substr(0, at);
        const std::size_t colon = credentials.find(':');
        s.UserName = std::string(credentials.substr(0, colon));
        if (colon != std::string_view::npos) s.Password = std::string(credentials.substr(colon + 1));
        location = head.substr(at + 1);
    }

    const std::size_t open = location.find('(');
    if (open == std::string_view::npos) {
        s.Network = std::string(location);
        return {};
    }
    if (location.back() != ')') {
        // Text after a ')' can come from an unescaped '/' in a parameter:
        // "tcp(h)/db?loc=Asia/Tokyo" is cut before Tokyo and leaves "tcp(h)/db?loc=Asia" here.
        if (location.find(')', open + 1) != std::string_view::npos) {
            return Error("invalid DSN: did you forget to escape a param value?");
        }
        return Error("invalid DSN: network address not terminated (missing closing brace)");
    }
    s.Network = std::string(location.substr(0, open));
    // Minus two drops both parentheses: in "tcp(h:1)", size 8 and open 3 give three characters,
    // "h:1". An empty pair gives an empty address and so the default.
    s.Address = std::string(location.substr(open + 1, location.size() - open - 2));
    return {};
}

// `showNetwork` is false when the network text may be part of the account:
// see ParseConnectionString.
Status Normalise(ConnectionSettings& s, bool showNetwork) {
    // Checked here rather than in ApplyParameter because the two parameters can come in either
    // order.
    if (s.interpolateParams &&
        std::find(kUnsafeCollations.begin(), kUnsafeCollations.end(), s.collation) != kUnsafeCollations.end()) {
        return Error("invalid DSN: interpolateParams can not be used with unsafe collations");
    }

    if (s.Network.empty()) s.Network = "tcp";

    if (s.Address.empty()) {
        if (s.Network == "tcp") {
            s.Address = kDefaultTcpAddress;
        } else if (s.Network == "unix") {
            s.Address = kDefaultUnixAddress;
        } else {
            return Error("default addr for network '" + (showNetwork ? s.Network : "***") + "' unknown");
        }
    } else if (s.Network == "tcp" && !SplitHost(s.Address)) {
        // Without any colon a port is appended, "localhost" becoming "localhost:3306"; with colons
        // the address is bracketed first, "::1" becoming "[::1]:3306". Networks other than tcp
        // keep their address untouched.
        if (s.Address.find(':') == std::string::npos) {
            s.Address += ":3306";
        } else {
            s.Address = "[" + s.Address + "]:3306";
        }
    }

    if (s.tls.empty() || s.tls == "false") {
        s.TlsSettings.reset();
    } else if (s.tls == "true") {
        TlsClientSettings tls;
        tls.Verify = true;
        // Works on the completed address, so "localhost" given without a port still yields the
        // server name "localhost". A socket path without a colon leaves the name empty.
        if (auto host = SplitHost(s.Address)) tls.ServerName = std::string(*host);
        s.TlsSettings = std::move(tls);
    } else if (s.tls == "skip-verify") {
        s.TlsSettings = TlsClientSettings{false, {}};
    } else if (s.tls == "preferred") {
        s.TlsSettings = TlsClientSettings{false, {}};
        // Set after all parameters are read, so it overrides an explicit
        // allowFallbackToPlaintext=false.
        s.allowFallbackToPlaintext = true;
    } else {
        return Error("invalid value / unknown config name: " + s.tls);
    }

    if (!s.serverPubKey.empty()) {
        return Error("invalid value / unknown server pub key name: " + s.serverPubKey);
    }
    return {};
}

}  // namespace

util::Result<ConnectionSettings> ParseConnectionString(std::string_view dsn) {
    // Network and address start empty so that normalisation can tell what
    // the text gave; everything else starts from its default.
    ConnectionSettings s;
    s.Network.clear();
    s.Address.clear();
    // A string whose last '/' lies inside the password (the '/' before the
    // database was left out) puts account text into the network: that is
    // the case when the network holds a ':' or an '@' follows the last '/'.
    // The network is then not repeated in an error message.
    bool showNetwork = true;

    if (!dsn.empty()) {
        // Account and location before the last '/', database up to the
        // first '?' after it, then the parameter list.
        const std::size_t slash = dsn.rfind('/');
        if (slash == std::string_view::npos) {
            return Error("invalid DSN: missing the slash separating the database name");
        }
        showNetwork = dsn.find('@', slash) == std::string_view::npos;
        // With the slash in front, as in "/db", there is no account, and network and address are
        // left to Normalise.
        if (slash > 0) {
            Status read = ReadAccountAndLocation(s, dsn.substr(0, slash));
            if (!read) return read.takeError();
        }
        const std::string_view rest = dsn.substr(slash + 1);
        const std::size_t question = rest.find('?');
        s.DatabaseName = std::string(rest.substr(0, question));
        if (question != std::string_view::npos) {
            Status read = ReadParameters(s, rest.substr(question + 1));
            if (!read) return read.takeError();
        }
    }

    // Possible only once the network has been read. For "u:a/b@tcp(h)" the head is "u:a", which
    // has no '@' and so becomes the network as a whole.
    if (s.Network.find(':') != std::string::npos) showNetwork = false;
    Status normalised = Normalise(s, showNetwork);
    if (!normalised) return normalised.takeError();
    return s;
}

}  // namespace connstr
