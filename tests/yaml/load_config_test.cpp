// LoadConfig in a temporary working directory: AppConfig afterwards and the
// log lines on standard error.
#include "util/config/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/capture_output.h"
#include "support/status_text.h"
#include "support/temp_dir.h"
#include "util/platform/platform.h"

namespace {

void WriteFile(const std::string& name, const std::string& bytes) {
    // Binary mode keeps line feeds as they are on Windows, where text mode would add carriage
    // returns and break the UTF-16 cases. The stream closes on return, so the bytes are on file
    // before LoadConfig opens it.
    std::ofstream out(name, std::ios::binary);
    out << bytes;
}

// The error ReadWholeFile gives for app.yml in the current directory.
std::string ReadError() {
    std::string bytes;
    // The wording depends on the system, so it is asked for at run time. Call this only once
    // app.yml is in the state under test.
    return testsupport::ErrorText(util::platform::ReadWholeFile("app.yml", bytes));
}

// Valid for ASCII only: each character becomes one unit whose other byte is zero, so "d" is 00 64
// in big endian and 64 00 in little endian.
std::string Utf16(std::string_view ascii, bool bigEndian) {
    std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
    for (char c : ascii) {
        // The zero is added as a counted string or a char, since a "\0" literal would append
        // nothing.
        out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    }
    return out;
}

struct Case {
    const char* Name;
    std::optional<std::string> File;  // no value: no app.yml
    std::string Dsn;
    std::string Level;
    // "<read error>" in it is replaced by the system's own text before the comparison.
    std::string Log;  // expected standard error, times taken off
};

const char kBadYaml[] = "无法解析YAML: ";

TEST(LoadConfig, FailureTable) {
    // A value of the wrong shape is logged while the other keys still take effect, but a duplicate
    // key or a syntax error leaves everything empty. Keys match by exact case, and "DSN" is passed
    // over without a log line. Only the first document counts.
    const Case cases[] = {
        {"no file", std::nullopt, "", "", "错误读取文件: <read error>\n"},
        {"empty file", "", "", "", ""},
        {"blank and comment lines", "\n# config\n  \n", "", "", ""},
        {"all keys", "log:\n  level: info\ndsn: root@tcp(h)/db\n", "root@tcp(h)/db", "info", ""},
        {"key DSN", "DSN: root@tcp(h)/db\n", "", "", ""},
        {"key Dsn", "Dsn: root@tcp(h)/db\n", "", "", ""},
        {"dsn twice", "log:\n  level: info\ndsn: a\nother: 1\ndsn: b\n", "", "",
         std::string(kBadYaml) + "yaml: unmarshal errors:\n  line 5: mapping key \"dsn\" already defined at line 3\n"},
        {"handlers as a list", "log:\n  handlers: [console]\n  level: info\ndsn: d\n", "d", "info",
         std::string(kBadYaml) + "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into string\n"},
        {"log as a plain text", "log: console\ndsn: d\n", "d", "",
         std::string(kBadYaml) + "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `console` into Log\n"},
        {"dsn with no value", "dsn:\n", "", "", ""},
        {"dsn tilde", "dsn: ~\n", "", "", ""},
        {"numeric dsn", "dsn: 5\n", "5", "", ""},
        {"second document", "log:\n  level: a\n---\ndsn: b\n", "", "a", ""},
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "dsn: d\n",
         "d", "", ""},
        {"UTF-16 little endian", Utf16("dsn: d\nlog: {level: x}\n", false), "d", "x", ""},
        {"UTF-16 big endian", Utf16("dsn: d\nlog: {level: x}\n", true), "d", "x", ""},
        {"unclosed double quote", "log:\n  level: a\ndsn: \"d\n", "", "",
         std::string(kBadYaml) + "yaml: line 4: found unexpected end of stream\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new directory for each case, so "no file" cannot find the app.yml of another.
        testsupport::TempWorkDir dir;
        if (c.File) WriteFile("app.yml", *c.File);
        std::string want = c.Log;
        if (const auto at = want.find("<read error>"); at != std::string::npos) {
            // 12 is the length of "<read error>". ReadError runs here, before the capture starts
            // and with the directory already set up as LoadConfig will find it.
            want.replace(at, 12, ReadError());
        }
        // AppConfig is global, and a load that fails may leave it as it was, so old values have to
        // go first.
        util::AppConfig = {};
        testsupport::CaptureOutput err;
        util::LoadConfig();
        EXPECT_EQ(testsupport::WithoutLogTimes(err.Stop()), want);
        EXPECT_EQ(util::AppConfig.Dsn, c.Dsn);
        EXPECT_EQ(util::AppConfig.Log.Level, c.Level);
    }
    // Leaves no values behind for later tests in the same process.
    util::AppConfig = {};
}

TEST(LoadConfig, UnreadableFile) {
    testsupport::TempWorkDir dir;
    std::filesystem::create_directory("app.yml");  // opens on some systems, never reads
    const std::string readError = ReadError();
    // If the read succeeded after all, there would be no failure for LoadConfig to log, so the
    // test stops here.
    ASSERT_FALSE(readError.empty());
    util::AppConfig = {};
    testsupport::CaptureOutput err;
    util::LoadConfig();
    EXPECT_EQ(testsupport::WithoutLogTimes(err.Stop()), "错误读取文件: " + readError + "\n");
    EXPECT_EQ(util::AppConfig.Dsn, "");
}

}  // namespace
