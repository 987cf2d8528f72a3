/*
 * Checks how a connection string becomes settings, or an error message, with tables of cases that
 * small loops run through. An accepted string is compared as a whole record: the dump of what was
 * parsed against the dump of the defaults with the row's edits applied, so a field that changes
 * unasked fails the row too. Refused strings are compared by message, and their table runs a
 * second time behind a password to show that no piece of it gets into a message. Together the rows
 * fix the order of work: the string is cut into parts, its parameters are read from left to right,
 * and then the settings are normalised and checked against each other.
 */
#include "util/connstr/dsn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "connstr/settings_dump.h"

namespace {

using connstr::ConnectionSettings;
using connstr::ParseConnectionString;
using connstr::TimeZone;
using connstr::TlsClientSettings;
using namespace std::chrono_literals;

// The settings that the defaults give, changed by `edit`.
ConnectionSettings Expected(const std::function<void(ConnectionSettings&)>& edit) {
    // An empty `edit`, which a row gives as nullptr, leaves the plain defaults.
    ConnectionSettings s;
    if (edit) edit(s);
    return s;
}

TEST(ParseConnectionString, DefaultsForEmptyAndSlash) {
    // The empty string is accepted, although the failure table refuses "?x=1" for having no slash.
    for (const char* dsn : {"", "/"}) {
        SCOPED_TRACE(dsn);
        auto r = ParseConnectionString(dsn);
        ASSERT_TRUE(r.ok()) << r.error().Message;
        const ConnectionSettings& s = r.value();
        // Written out as values on purpose: the dump comparison below and the records from
        // Expected() start from a default-built record, so they would follow a changed default
        // without failing.
        EXPECT_EQ(s.Network, "tcp");
        EXPECT_EQ(s.Address, "127.0.0.1:3306");
        EXPECT_EQ(s.UserName, "");
        EXPECT_EQ(s.Password, "");
        EXPECT_EQ(s.DatabaseName, "");
        EXPECT_EQ(s.collation, "utf8mb4_general_ci");
        // A default-built TimeZone means UTC, as the rows "/?loc=UTC" and "/?loc=Local&loc=" in
        // the TimeZones test show by expecting no change.
        EXPECT_EQ(s.loc, TimeZone{});
        EXPECT_EQ(s.maxAllowedPacket, 4194304);
        EXPECT_TRUE(s.allowNativePasswords);
        EXPECT_TRUE(s.checkConnLiveness);
        EXPECT_FALSE(s.TlsSettings.has_value());
        // And every other field as a default-built record holds it.
        EXPECT_EQ(testsupport::Dump(s), testsupport::Dump(ConnectionSettings{}));
    }
}

// Want makes only the changes from the defaults that the string should cause; nullptr says that it
// should cause none.
struct AcceptCase {
    const char* Name;
    std::string Dsn;
    std::function<void(ConnectionSettings&)> Want;
};

// A refused string ends the whole table, because ASSERT_TRUE returns from this function, while a
// differing record is reported and the next row still runs. SCOPED_TRACE puts the row's name into
// either report.
void RunAccepted(const std::vector<AcceptCase>& cases) {
    for (const AcceptCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto r = ParseConnectionString(c.Dsn);
        ASSERT_TRUE(r.ok()) << c.Dsn << ": " << r.error().Message;
        EXPECT_EQ(testsupport::Dump(r.value()), testsupport::Dump(Expected(c.Want)));
    }
}

// The string is cut from the right: the last '/' starts the database, and in what stands before it
// the last '@' ends the account. The account is then cut at its first ':'. That is how a password
// may hold these characters without escapes, and why changing the direction of any of these
// searches breaks rows here.
TEST(ParseConnectionString, AccountAndDatabaseTakenAsWritten) {
    RunAccepted({
        {"password holding @ / and :", "user:p@ss/w:rd@tcp(127.0.0.1)/db?x=1",
         [](ConnectionSettings& s) {
             s.UserName = "user";
             s.Password = "p@ss/w:rd";
             s.DatabaseName = "db";
             s.SessionVariables = {{"x", "1"}};
         }},
        {"password holding ? ( and )", "u:a?b(c)d@/db",
         [](ConnectionSettings& s) {
             // The '?' stands before the last '/', so it starts no parameters, and the parentheses
             // stand before the last '@', so they enclose no address.
             s.UserName = "u";
             s.Password = "a?b(c)d";
             s.DatabaseName = "db";
         }},
        {"percent and plus kept outside parameters", "us%41er+:p%41ss+w@tcp(h%20x)/d%2Fb+?x=a%20b+c",
         [](ConnectionSettings& s) {
             // Escapes are decoded in the parameter value alone: there "%20" and "+" both become
             // blanks, while the same characters in the account, address and database stay as
             // typed.
             s.UserName = "us%41er+";
             s.Password = "p%41ss+w";
             s.Address = "h%20x:3306";
             s.DatabaseName = "d%2Fb+";
             s.SessionVariables = {{"x", "a b c"}};
         }},
        {"blanks kept", " u : p @tcp( h :1)/ d ",
         [](ConnectionSettings& s) {
             s.UserName = " u ";
             s.Password = " p ";
             s.Network = "tcp";
             // The address already has the form host:port, so no default port is added.
             s.Address = " h :1";
             s.DatabaseName = " d ";
         }},
        {"user without password", "root@/db",
         [](ConnectionSettings& s) {
             s.UserName = "root";
             s.DatabaseName = "db";
         }},
        {"user with empty password", "root:@/db",
         [](ConnectionSettings& s) {
             // The same record as for "root@/db": an empty password and a missing one are not told
             // apart.
             s.UserName = "root";
             s.DatabaseName = "db";
         }},
        {"password without user", ":pw@/", [](ConnectionSettings& s) { s.Password = "pw"; }},
        {"user up to the last @", "a@b@/db",
         [](ConnectionSettings& s) {
             s.UserName = "a@b";
             s.DatabaseName = "db";
         }},
        {"database may hold @ and %", "/d@b%41", [](ConnectionSettings& s) { s.DatabaseName = "d@b%41"; }},
        {"database up to the first ?", "/db?x=a?b",
         [](ConnectionSettings& s) {
             // The database ends at the first '?' after the last '/', so the second '?' belongs to
             // the value of x.
             s.DatabaseName = "db";
             s.SessionVariables = {{"x", "a?b"}};
         }},
        {"empty parameter list", "/db?", [](ConnectionSettings& s) { s.DatabaseName = "db"; }},
    });
}

// An address of network "tcp" is brought into a form with a port. Without a ':' it gets ":3306"
// appended; host:port and [host]:port stay, even with an empty port; any other address holding a
// ':' is put in brackets and then gets ":3306". An empty tcp address becomes the default one, and
// an empty unix address the default socket.
TEST(ParseConnectionString, NetworkAndAddress) {
    RunAccepted({
        {"tcp with IPv6 literal is bracketed", "tcp(::1)/db",
         [](ConnectionSettings& s) {
             // "::1" has more than one ':' and so cannot be read as host:port. The brackets keep
             // the port apart from the address.
             s.Address = "[::1]:3306";
             s.DatabaseName = "db";
         }},
        {"tcp host:port kept", "tcp(127.0.0.1:3307)/db",
         [](ConnectionSettings& s) {
             s.Address = "127.0.0.1:3307";
             s.DatabaseName = "db";
         }},
        {"tcp host gets the port", "tcp(db.example.com)/",
         [](ConnectionSettings& s) { s.Address = "db.example.com:3306"; }},
        {"tcp [host]:port kept", "tcp([::1]:3307)/", [](ConnectionSettings& s) { s.Address = "[::1]:3307"; }},
        {"tcp empty port kept", "tcp(host:)/", [](ConnectionSettings& s) { s.Address = "host:"; }},
        {"tcp bracketed empty port kept", "tcp([::1]:)/", [](ConnectionSettings& s) { s.Address = "[::1]:"; }},
        {"tcp empty bracketed host kept", "tcp([]:3306)/", [](ConnectionSettings& s) { s.Address = "[]:3306"; }},
        {"tcp bracketed host without port bracketed again", "tcp([::1])/",
         [](ConnectionSettings& s) { s.Address = "[[::1]]:3306"; }},
        {"tcp bracket inside host:port", "tcp(a]b:1)/", [](ConnectionSettings& s) { s.Address = "[a]b:1]:3306"; }},
        // What normalisation put in brackets reads as [host]:port when read
        // again, so that an address written back keeps its form.
        {"tcp bracketed address read again", "tcp([[::1]]:3306)/",
         [](ConnectionSettings& s) { s.Address = "[[::1]]:3306"; }},
        {"tcp bracketed address with brackets read again", "tcp([a]b:1]:3306)/",
         [](ConnectionSettings& s) { s.Address = "[a]b:1]:3306"; }},
        {"tcp bracket in the port", "tcp([a]:1])/", [](ConnectionSettings& s) { s.Address = "[[a]:1]]:3306"; }},
        {"tcp6 address kept as written", "tcp6(::1)/db",
         [](ConnectionSettings& s) {
             // Neither brackets nor a port are added here, as they were for the same "::1" under
             // "tcp". The failure table shows the other side: "tcp4" without an address is
             // refused, having no default.
             s.Network = "tcp6";
             s.Address = "::1";
             s.DatabaseName = "db";
         }},
        {"tcp4 with address", "tcp4(10.0.0.1)/",
         [](ConnectionSettings& s) {
             s.Network = "tcp4";
             s.Address = "10.0.0.1";
         }},
        {"unix default socket", "unix()/db",
         [](ConnectionSettings& s) {
             s.Network = "unix";
             s.Address = "/tmp/mysql.sock";
             s.DatabaseName = "db";
         }},
        {"unix socket path with slashes", "u:p@unix(/var/run/mysqld/mysqld.sock)/db",
         [](ConnectionSettings& s) {
             s.UserName = "u";
             s.Password = "p";
             s.Network = "unix";
             // The slashes of the path do no harm because another one follows the closing
             // parenthesis, and the last one makes the cut. Without it the path itself would be
             // cut at "mysqld.sock".
             s.Address = "/var/run/mysqld/mysqld.sock";
             s.DatabaseName = "db";
         }},
        {"bare network", "tcp/db", [](ConnectionSettings& s) { s.DatabaseName = "db"; }},
        {"empty network and address", "()/db", [](ConnectionSettings& s) { s.DatabaseName = "db"; }},
        {"empty network with address", "(h:1)/", [](ConnectionSettings& s) { s.Address = "h:1"; }},
        {"address up to the final parenthesis", "tcp(a(b)c)/", [](ConnectionSettings& s) { s.Address = "a(b)c:3306"; }},
    });
}

// An address that normalisation gives the default port keeps it when read
// again, with one exception: an address that holds a bracket but no ':', and
// is no bracketed host, gets ":3306" appended (it holds no ':'), which leaves
// it in neither form (a host with a bracket, and no "]:" before the port).
// Read again, it is put in brackets like any other such address, and from
// then on it stays.
TEST(ParseConnectionString, BracketWithoutColonChangesOnceMoreWhenReadAgain) {
    // Uses EXPECT_TRUE because ASSERT_TRUE returns without a value, which does not compile in a
    // function that returns a string. A refused string gives an empty address, so the comparison
    // at the call fails as well.
    const auto address = [](const std::string& dsn) {
        auto r = ParseConnectionString(dsn);
        EXPECT_TRUE(r.ok()) << dsn;
        return r ? r->Address : std::string();
    };
    EXPECT_EQ(address("tcp([a)/"), "[a:3306");
    EXPECT_EQ(address("tcp([a:3306)/"), "[[a:3306]:3306");
    // The text now starts with '[' and has "]:" in front of the port, which is the form that is
    // kept.
    EXPECT_EQ(address("tcp([[a:3306]:3306)/"), "[[a:3306]:3306");
    // Every other address that normalisation changes reads back as it is.
    for (const char* given : {"::1", "[::1]", "[a]", "a]b:1", "[a]:1]", "db", "a(b)c"}) {
        SCOPED_TRACE(given);
        const std::string once = address(std::string("tcp(") + given + ")/");
        // For "a]b:1" the first reading gives "[a]b:1]:3306", and the second must give exactly
        // that. Otherwise an address would gain another pair of brackets and another port each
        // time it was written back and read.
        EXPECT_EQ(address("tcp(" + once + ")/"), once);
    }
}

// The list is cut at '&' and each piece at its first '='. A name that is no known parameter
// becomes a session variable with its value decoded, and a repeated name replaces the earlier
// value. Conflicts between parameters are judged after the whole list is read: interpolateParams=1
// with sjis_bin passes because interpolateParams=0 follows.
TEST(ParseConnectionString, ParameterList) {
    RunAccepted({
        {"pieces without = skipped, strict and compress too", "/db?strict&compress&&x=1&",
         [](ConnectionSettings& s) {
             // "strict" and "compress" are refused when they have a value, even "false" or an
             // empty one. Here they have no '=', so they are dropped before their names matter.
             s.DatabaseName = "db";
             s.SessionVariables = {{"x", "1"}};
         }},
        {"value split at the first =", "/?x=a=b",
         [](ConnectionSettings& s) {
             s.SessionVariables = {{"x", "a=b"}};
         }},
        {"empty name and empty value", "/?=c&d=",
         [](ConnectionSettings& s) {
             // A missing '=' drops a piece, but an empty name or an empty value does not.
             s.SessionVariables = {{"", "c"}, {"d", ""}};
         }},
        {"names are case-sensitive", "/?ParseTime=yes&TLS=custom&Compress=1",
         [](ConnectionSettings& s) {
             // Names must match exactly, so these three are plain session variables and their
             // values meet no check. In lower case, "tls=custom" and "compress=1" are refused, and
             // so is "yes" for parseTime.
             s.SessionVariables = {{"ParseTime", "yes"}, {"TLS", "custom"}, {"Compress", "1"}};
         }},
        {"names are not decoded", "/?a%41=1",
         [](ConnectionSettings& s) {
             // Decoded, the name would be "aA"; it is the value side alone that gets decoded.
             s.SessionVariables = {{"a%41", "1"}};
         }},
        {"later table parameter wins", "/?parseTime=true&parseTime=false&collation=a&collation=b",
         [](ConnectionSettings& s) { s.collation = "b"; }},
        {"later session variable wins", "/?x=1&y=2&x=3",
         [](ConnectionSettings& s) {
             // x keeps its last value, and y, standing between the two, is untouched.
             s.SessionVariables = {{"x", "3"}, {"y", "2"}};
         }},
        {"charset escaped comma", "/?charset=utf8mb4%2Cutf8",
         [](ConnectionSettings& s) {
             // The value is kept as one text and not split at the comma. The next row must give
             // the same record from an unescaped one.
             s.SessionVariables = {{"charset", "utf8mb4,utf8"}};
         }},
        {"charset plain comma", "/?charset=utf8mb4,utf8",
         [](ConnectionSettings& s) {
             s.SessionVariables = {{"charset", "utf8mb4,utf8"}};
         }},
        {"quoted sql_mode", "/?sql_mode=%27TRADITIONAL%27",
         [](ConnectionSettings& s) {
             // "%27" decodes to a single quote, and the quotes stay part of the value.
             s.SessionVariables = {{"sql_mode", "'TRADITIONAL'"}};
         }},
        {"collation as written", "/?collation=nonesuch%41+",
         [](ConnectionSettings& s) { s.collation = "nonesuch%41+"; }},
        {"empty collation", "/?collation=", [](ConnectionSettings& s) { s.collation = ""; }},
        {"all booleans",
         "/?allowAllFiles=1&allowCleartextPasswords=true&allowFallbackToPlaintext=TRUE"
         "&allowNativePasswords=0&allowOldPasswords=True&checkConnLiveness=false"
         "&clientFoundRows=1&columnsWithAlias=1&interpolateParams=1"
         "&multiStatements=1&parseTime=True&rejectReadOnly=1",
         [](ConnectionSettings& s) {
             s.allowAllFiles = s.allowCleartextPasswords = s.allowFallbackToPlaintext = true;
             // allowNativePasswords and checkConnLiveness are on by default, so the string
             // switches them off; giving them as true would not show that they were read at all.
             // The string also mixes the accepted spellings: 1, true, TRUE, True, 0 and false.
             s.allowNativePasswords = false;
             s.allowOldPasswords = true;
             s.checkConnLiveness = false;
             s.clientFoundRows = s.columnsWithAlias = s.interpolateParams = true;
             s.multiStatements = s.parseTime = s.rejectReadOnly = true;
         }},
        {"durations", "/?timeout=0&readTimeout=1m30s&writeTimeout=1.5h",
         [](ConnectionSettings& s) {
             // 1m30s is 60 + 30 = 90 seconds and 1.5h is 1.5 * 3600 = 5400 seconds. "timeout=0"
             // passes without a unit, unlike the "30" in the failure table, and needs no edit
             // because it equals the default.
             s.readTimeout = 90s;
             s.writeTimeout = 5400s;
         }},
        {"negative and sub-second durations", "/?timeout=-1s&readTimeout=500ms&writeTimeout=3\xC2\xB5s",
         [](ConnectionSettings& s) {
             // A negative duration is stored as given. The bytes C2 B5 are the micro sign in
             // UTF-8, so the last value is three microseconds; the escape ends before the 's'
             // because 's' is no hexadecimal digit.
             s.timeout = -1s;
             s.readTimeout = 500ms;
             s.writeTimeout = 3us;
         }},
        {"packet limit zero", "/?maxAllowedPacket=0", [](ConnectionSettings& s) { s.maxAllowedPacket = 0; }},
        {"packet limit signed", "/?maxAllowedPacket=-1&maxAllowedPacket=+16777216",
         [](ConnectionSettings& s) { s.maxAllowedPacket = 16777216; }},
        {"unsafe collation alone", "/?collation=gbk_chinese_ci",
         [](ConnectionSettings& s) { s.collation = "gbk_chinese_ci"; }},
        {"interpolateParams with a safe collation", "/?interpolateParams=true",
         [](ConnectionSettings& s) { s.interpolateParams = true; }},
        {"unsafe collation compared case-sensitively", "/?interpolateParams=true&collation=GBK_CHINESE_CI",
         [](ConnectionSettings& s) {
             s.interpolateParams = true;
             s.collation = "GBK_CHINESE_CI";
         }},
        {"interpolateParams switched off again", "/?interpolateParams=1&collation=sjis_bin&interpolateParams=0",
         [](ConnectionSettings& s) { s.collation = "sjis_bin"; }},
        {"empty serverPubKey", "/?serverPubKey=", nullptr},
    });
}

// An empty loc is a value like any other and sets the zone back to UTC, even after "loc=Local".
TEST(ParseConnectionString, TimeZones) {
    RunAccepted({
        {"UTC", "/?loc=UTC", nullptr},
        {"empty is UTC", "/?loc=Local&loc=", nullptr},
        {"Local", "/?loc=Local",
         [](ConnectionSettings& s) {
             // Local is a kind of its own and not a named zone, though it keeps its name.
             s.loc = {TimeZone::Kind::Local, "Local"};
         }},
        {"IANA name with escaped slash", "/db?loc=Asia%2FShanghai",
         [](ConnectionSettings& s) {
             s.DatabaseName = "db";
             // The slash has to be escaped because the last '/' of the string starts the database.
             // Unescaped, "/db?loc=Asia/Shanghai" is cut after "Asia", and the failure table shows
             // the result: "/db?loc=Asia" is taken for the network.
             s.loc = {TimeZone::Kind::Named, "Asia/Shanghai"};
         }},
        {"IANA name with lower-case escape", "/?loc=America%2fNew_York",
         [](ConnectionSettings& s) {
             // The hexadecimal digits of an escape may be in either case, while the zone name
             // itself may not: "asia/shanghai" is refused.
             s.loc = {TimeZone::Kind::Named, "America/New_York"};
         }},
    });
}

// Mode names are matched without regard to case and stored in lower case, and "1" is stored as
// "true". In TlsClientSettings the first value tells whether the server's certificate is verified,
// the second the name it is verified against; that name is the host part of the address after
// normalisation.
TEST(ParseConnectionString, TlsModes) {
    RunAccepted({
        {"TRUE verifies the host", "tcp(db.example.com:3307)/?tls=TRUE",
         [](ConnectionSettings& s) {
             s.Address = "db.example.com:3307";
             s.tls = "true";
             // The port is cut off, since a certificate names hosts and not ports.
             s.TlsSettings = TlsClientSettings{true, "db.example.com"};
         }},
        {"1 is true; default address gives its host", "/?tls=1",
         [](ConnectionSettings& s) {
             s.tls = "true";
             // The string has no address, so the name comes from the default one. This works only
             // while the address is filled in before the TLS settings are made.
             s.TlsSettings = TlsClientSettings{true, "127.0.0.1"};
         }},
        {"true with host and default port", "tcp(db)/?tls=true",
         [](ConnectionSettings& s) {
             s.Address = "db:3306";
             s.tls = "true";
             s.TlsSettings = TlsClientSettings{true, "db"};
         }},
        {"true with bracketed IPv6", "tcp(::1)/?tls=true",
         [](ConnectionSettings& s) {
             s.Address = "[::1]:3306";
             s.tls = "true";
             // The brackets that normalisation added for the port are taken off again: the name to
             // check is the bare address.
             s.TlsSettings = TlsClientSettings{true, "::1"};
         }},
        {"true over a socket has no name", "unix()/?tls=true",
         [](ConnectionSettings& s) {
             s.Network = "unix";
             s.Address = "/tmp/mysql.sock";
             s.tls = "true";
             // Parsing accepts verification without a name. The refusal comes while connecting, as
             // the test VerifyingWithoutAServerName in tls_test.cpp expects.
             s.TlsSettings = TlsClientSettings{true, ""};
         }},
        {"true with tcp6 address that does not split", "tcp6(::1)/?tls=true",
         [](ConnectionSettings& s) {
             s.Network = "tcp6";
             s.Address = "::1";
             s.tls = "true";
             // A tcp6 address stays as written, and "::1" does not split into host and port. The
             // name is then left empty, and the string is still accepted.
             s.TlsSettings = TlsClientSettings{true, ""};
         }},
        {"FALSE is no TLS", "/?tls=FALSE", [](ConnectionSettings& s) { s.tls = "false"; }},
        {"empty is no TLS", "/?tls=true&tls=", nullptr},
        {"Skip-Verify", "/?tls=Skip-Verify",
         [](ConnectionSettings& s) {
             // Nothing is verified in this mode, so no name is recorded, although the default
             // address has a host.
             s.tls = "skip-verify";
             s.TlsSettings = TlsClientSettings{false, ""};
         }},
        {"PREFERRED allows plain text", "/?tls=PREFERRED&allowFallbackToPlaintext=false",
         [](ConnectionSettings& s) {
             s.tls = "preferred";
             s.TlsSettings = TlsClientSettings{false, ""};
             // The mode wins over the parameter: allowFallbackToPlaintext=false stands later in
             // the string, and the field still ends up true.
             s.allowFallbackToPlaintext = true;
         }},
        {"escaped mode name decodes to a mode", "/?tls=skip%2Dverify",
         [](ConnectionSettings& s) {
             // "%2D" is '-', and the value is decoded before it is compared with the mode names.
             // Booleans differ: "%31" is refused, though it decodes to "1".
             s.tls = "skip-verify";
             s.TlsSettings = TlsClientSettings{false, ""};
         }},
    });
}

// Message is the whole expected text, unless PrefixOnly is set, as it is for "strict", where the
// end of the message is left open.
struct FailCase {
    const char* Name;
    std::string Dsn;
    std::string Message;
    bool PrefixOnly = false;
};

// Built on the first call and shared by two tests, so a new row must also fail, with the same
// message if it holds a '/', when credentials stand in front of it. Two rows lie just past a
// limit: 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds, and 2562048h is
// slightly more than 2^63 - 1 nanoseconds, which is about 2562047.8 hours.
const std::vector<FailCase>& FailureCases() {
    static const std::vector<FailCase> kCases = {
        // Shape.
        {"no slash", "tcp(127.0.0.1:3306)", "invalid DSN: missing the slash separating the database name"},
        {"no slash, parameters only", "?x=1", "invalid DSN: missing the slash separating the database name"},
        {"unterminated address", "tcp(127.0.0.1:3306/db",
         "invalid DSN: network address not terminated (missing closing brace)"},
        {"lone parenthesis", "(/db", "invalid DSN: network address not terminated (missing closing brace)"},
        {"closing before opening", "x)(/db", "invalid DSN: network address not terminated (missing closing brace)"},
        {"slash in a parameter after an address", "tcp(127.0.0.1)/db?loc=Asia/Shanghai",
         "invalid DSN: did you forget to escape a param value?"},
        {"slash in a parameter without an address", "/db?loc=Asia/Shanghai",
         "default addr for network '/db?loc=Asia' unknown"},
        {"tcp4 without address", "tcp4()/db", "default addr for network 'tcp4' unknown"},
        {"bare tcp4", "tcp4/db", "default addr for network 'tcp4' unknown"},
        {"network case matters", "TCP()/", "default addr for network 'TCP' unknown"},
        // The last '/' inside a password: the network would show account text.
        {"slash in password, no database slash", "admin:Hunter2/x@tcp(h:3306)",
         "default addr for network '***' unknown"},
        {"at and slash in password, no database slash", "admin:Hun@ter2/x@tcp(h)",
         "default addr for network '***' unknown"},
        {"network with a colon not shown", "h:3306/db", "default addr for network '***' unknown"},
        {"network not shown when @ follows the last slash", "tcp4/d@b", "default addr for network '***' unknown"},
        // Value forms.
        {"bad boolean", "/?parseTime=yes", "invalid bool value: yes"},
        {"boolean empty", "/?rejectReadOnly=", "invalid bool value: "},
        {"boolean not decoded", "/?multiStatements=%31", "invalid bool value: %31"},
        {"duration without unit", "/?timeout=30", R"(invalid duration "30": missing unit)"},
        {"empty duration", "/?readTimeout=", R"(invalid duration "": expected a number and a unit)"},
        {"duration overflow", "/?writeTimeout=2562048h", R"(invalid duration "2562048h": out of range)"},
        {"integer syntax", "/?maxAllowedPacket=4M", R"(invalid integer "4M": invalid syntax)"},
        {"integer range", "/?maxAllowedPacket=9223372036854775808",
         R"(invalid integer "9223372036854775808": value out of range)"},
        {"bad escape in a session variable", "/?x=%zz", R"(invalid URL escape "%zz")"},
        {"bad escape at the end", "/?charset=utf8%", R"(invalid URL escape "%")"},
        {"bad escape in loc", "/?loc=Asia%2", R"(invalid URL escape "%2")"},
        // Refused parameters.
        {"compress=false refused", "/?compress=false", "compression not implemented yet"},
        {"compress empty refused", "/?compress=", "compression not implemented yet"},
        {"strict refused", "/?strict=true", "strict mode has been removed.", true},
        {"strict=false refused", "/?strict=false", "strict mode has been removed.", true},
        // TLS and server keys.
        {"custom TLS name", "/?tls=custom", "invalid value / unknown config name: custom"},
        {"TLS name decoded before refusal", "/?tls=my+conf%21", "invalid value / unknown config name: my conf!"},
        {"bad escape in TLS name", "/?tls=%G1", R"(invalid value for TLS config name: invalid URL escape "%G1")"},
        {"server key name", "/?serverPubKey=key%31", "invalid value / unknown server pub key name: key1"},
        {"bad escape in server key name", "/?serverPubKey=a%",
         R"(invalid value for server pub key name: invalid URL escape "%")"},
        // Time zones.
        {"unknown zone", "/?loc=Nowhere%2FLand", "unknown time zone Nowhere/Land"},
        {"zone names are case-sensitive", "/?loc=asia%2Fshanghai", "unknown time zone asia/shanghai"},
        {"zone path traversal", "/?loc=..%2Fetc%2Fpasswd", R"(invalid time zone name "../etc/passwd")"},
        {"zone absolute path", "/?loc=%2Fetc%2Flocaltime", R"(invalid time zone name "/etc/localtime")"},
        {"zone backslash", "/?loc=%5CWindows", R"(invalid time zone name "\\Windows")"},
        // Unsafe collations, in both orders.
        {"interpolateParams then unsafe collation", "/?interpolateParams=true&collation=gbk_chinese_ci",
         "invalid DSN: interpolateParams can not be used with unsafe collations"},
        {"unsafe collation then interpolateParams", "/?collation=gbk_chinese_ci&interpolateParams=true",
         "invalid DSN: interpolateParams can not be used with unsafe collations"},
        // The first failing parameter ends the reading.
        {"first failure wins: bool", "/?parseTime=yes&compress=1&timeout=30", "invalid bool value: yes"},
        {"first failure wins: compress", "/?compress=1&parseTime=yes", "compression not implemented yet"},
        {"reading failure before normalisation", "tcp4/?tls=custom&x=%", R"(invalid URL escape "%")"},
        // Normalisation order.
        {"unsafe collation before network", "tcp4/?interpolateParams=1&collation=big5_bin",
         "invalid DSN: interpolateParams can not be used with unsafe collations"},
        {"network before TLS", "tcp4/?tls=custom", "default addr for network 'tcp4' unknown"},
        {"TLS before server key", "/?serverPubKey=k&tls=custom", "invalid value / unknown config name: custom"},
    };
    return kCases;
}

// Where a string has several faults, the row fixes which one is told. Parameters come first, in
// the order written: "tcp4/?tls=custom&x=%" reports the bad escape, although its network and TLS
// name are wrong too. Then come the checks of normalisation: collation, network, TLS name, server
// key.
TEST(ParseConnectionString, FailureMessages) {
    for (const FailCase& c : FailureCases()) {
        SCOPED_TRACE(c.Name);
        auto r = ParseConnectionString(c.Dsn);
        // Stops here on an accepted string, as there would be no error to read below.
        ASSERT_FALSE(r.ok()) << c.Dsn;
        if (c.PrefixOnly) {
            // With 0 as its start, rfind can match only at the very beginning, so a result of 0
            // means that the message starts with the text.
            EXPECT_EQ(r.error().Message.rfind(c.Message, 0), 0u) << r.error().Message;
        } else {
            EXPECT_EQ(r.error().Message, c.Message);
        }
    }
}

// The table compares just the start of this message, so the rest is searched here.
TEST(ParseConnectionString, StrictMessageHasNoWebAddress) {
    auto r = ParseConnectionString("/?strict=1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message.find("://"), std::string::npos) << r.error().Message;
}

// Credentials in front of any failing string leave its message as it was
// (no message path sees the account part), and no piece of the password
// shows even where the string's only '/' lies inside the password.
TEST(ParseConnectionString, CredentialsNeverReachAMessage) {
    const std::string password = "Hunter2/Tr0ub4dor@Corr3ct:Horse%zz+(x)";
    // The password in the pieces left between its special characters, with the user name, so that
    // a part is found even if the parser cut the password up.
    const char* pieces[] = {"admin", "Hunter2", "Tr0ub4dor", "Corr3ct", "Horse"};
    for (const FailCase& c : FailureCases()) {
        SCOPED_TRACE(c.Name);
        auto r = ParseConnectionString("admin:" + password + "@" + c.Dsn);
        ASSERT_FALSE(r.ok());
        const std::string& message = r.error().Message;
        for (const char* piece : pieces) {
            EXPECT_EQ(message.find(piece), std::string::npos) << message;
        }
        // Rows without a '/' are cut inside the password and fail with another message than the
        // table gives, so for them only the absence of the pieces is checked.
        if (c.Dsn.find('/') != std::string::npos && !c.PrefixOnly) {
            EXPECT_EQ(message, c.Message);
        }
    }
}

}  // namespace
