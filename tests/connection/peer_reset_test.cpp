// A server that resets the connection, told as the system's reset: not as a
// close, which would send one looking for a server that shut down cleanly
// instead of for what dropped the connection.
#include <asio/error.hpp>

#include "connection/connection_test_util.h"
#include "util/platform/platform.h"

namespace {

using testsupport::FakeServer;

TEST(PeerReset, ToldAsAResetNotAClose) {
#ifdef _WIN32
    GTEST_SKIP() << "under Wine, where the Windows tests run here, a peer's reset reads at times as a close";
#endif
    FakeServer server;
    server.Script().Reset();
    auto opened = testsupport::Open(server.Dsn());
    ASSERT_FALSE(opened.Result);
    // In the program's words for it, the same on every system.
    const std::string reset = util::platform::ErrorCodeText(std::error_code(asio::error::connection_reset));
    const std::string error = testsupport::ErrorText(opened);
    EXPECT_TRUE(error.ends_with(": " + reset)) << error;
    if (opened.Log.empty()) {
        // The reset came while the connect was completing (a loaded
        // machine): the dial's error says it.
        EXPECT_TRUE(error.starts_with("dial tcp ")) << error;
    } else {
        // Nearly always: met reading the greeting, one log line that the
        // error repeats.
        ASSERT_EQ(opened.Log.size(), 1u);
        EXPECT_TRUE(opened.Log[0].starts_with("read tcp 127.0.0.1:")) << opened.Log[0];
        EXPECT_EQ(error, "bad connection: " + opened.Log[0]);
    }
    testsupport::ExpectScriptsRan(server);
}

}  // namespace
