// System error texts on Windows: the common causes in the same words as on
// POSIX systems (so that messages are the same everywhere), through the file
// calls and for socket error codes; other codes keep the system's own text.
#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <string>
#include <system_error>

#include "util/platform/platform.h"
#include "windows/windows_test_util.h"

namespace {

namespace platform = util::platform;

TEST(ErrorText, FileCallsGiveThePosixWording) {
    testsupport::TempDirectory dir;
    std::string bytes;
    const util::Status missing = platform::ReadWholeFile(dir.File("index.yml"), bytes);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().Message, "open " + dir.File("index.yml") + ": No such file or directory");

    const util::Status noFolder = platform::ReadWholeFile(dir.File("none\\index.yml"), bytes);
    ASSERT_FALSE(noFolder.ok());
    EXPECT_EQ(noFolder.error().Message, "open " + dir.File("none\\index.yml") + ": No such file or directory");

    const auto time = platform::ModificationTime(dir.File("index.yml"));
    ASSERT_FALSE(time);
    EXPECT_EQ(time.error().Message, "stat " + dir.File("index.yml") + ": No such file or directory");

    const util::Status renamed = platform::RenameReplacing(dir.File("a"), dir.File("b"));
    ASSERT_FALSE(renamed.ok());
    EXPECT_EQ(renamed.error().Message, "rename " + dir.File("a") + " " + dir.File("b") + ": No such file or directory");
}

TEST(ErrorText, SocketCodes) {
    struct Case {
        std::error_code Code;
        std::string Text;
    };
    const Case cases[] = {
        {asio::error::connection_refused, "Connection refused"},
        {asio::error::connection_reset, "Connection reset by peer"},
        {asio::error::connection_aborted, "Software caused connection abort"},
        {asio::error::timed_out, "Connection timed out"},
        {asio::error::host_unreachable, "No route to host"},
        {asio::error::network_unreachable, "Network is unreachable"},
        {asio::error::address_family_not_supported, "Address family not supported by protocol"},
        {asio::error::host_not_found, "Host not found (authoritative)"},
        {asio::error::operation_aborted, "Operation aborted."},
        {std::error_code(WSAECONNREFUSED, std::system_category()), "Connection refused"},
        // The library's own categories read the same everywhere.
        {asio::error::eof, "End of file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(platform::ErrorCodeText(c.Code), c.Text);
    }
}

TEST(ErrorText, OtherCodesKeepTheSystemText) {
    // ERROR_BAD_EXE_FORMAT has no POSIX counterpart.
    const std::string text = platform::ErrorCodeText(std::error_code(ERROR_BAD_EXE_FORMAT, std::system_category()));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
}

}  // namespace
