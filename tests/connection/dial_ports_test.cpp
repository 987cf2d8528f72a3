// A port that is not a number, beside an address written as such, is a
// service name for the system to look up: its failure is told as a lookup,
// not taken as port 0 (which would dial somewhere and fail otherwise, or
// reach whatever listens there).
#include "connection/connection_test_util.h"

namespace {

TEST(DialPorts, ANameForThePortIsLookedUp) {
    for (const std::string port : {"no-such-service", "33x"}) {
        SCOPED_TRACE(port);
        const std::string address = "127.0.0.1:" + port;
        const std::string error = testsupport::ErrorText(testsupport::Open("u@tcp(" + address + ")/"));
        const std::string start = "dial tcp " + address + ": lookup 127.0.0.1: ";
        EXPECT_TRUE(error.starts_with(start)) << error;
        EXPECT_GT(error.size(), start.size());
    }
}

// A number past the largest port is refused, not dialled modulo 65536
// (99999 would reach port 34463), whether the host is written as an address
// or as a name.
TEST(DialPorts, ANumberPastTheLargestPortIsRefused) {
    for (const std::string address : {"127.0.0.1:99999", "localhost:65536", "[::1]:4294967296"}) {
        SCOPED_TRACE(address);
        const std::string port = address.substr(address.rfind(':') + 1);
        EXPECT_EQ(testsupport::ErrorText(testsupport::Open("u@tcp(" + address + ")/")),
                  "dial tcp " + address + ": invalid port " + port);
    }
}

// "tcp(:PORT)": no host is the local system, 127.0.0.1 (tcp6's is ::1).
TEST(DialPorts, NoHostIsTheLocalSystem) {
    testsupport::FakeServer server;
    server.Script().Login().ExpectQuit();
    const std::string address = server.Address();
    ASSERT_TRUE(address.starts_with("127.0.0.1:")) << address;
    auto opened = testsupport::Open(testsupport::kCredentials + "@tcp(" + address.substr(9) + ")/");
    ASSERT_TRUE(opened.Result) << testsupport::ErrorText(opened);
    opened.Result.value()->Close();
    testsupport::ExpectScriptsRan(server);
}

}  // namespace
