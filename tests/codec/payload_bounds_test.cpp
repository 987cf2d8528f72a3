// A decoder reads its payload and nothing after it, even where the bytes
// after it are at hand (a payload that is a view into a larger buffer).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/connstr/codec/generic_packets.h"

namespace {

using namespace connstr::codec;

TEST(PayloadBounds, ErrorWithoutStateBeforeAHash) {
    // An ERR of header and number alone, followed in memory by what would
    // read as a SQL state.
    const std::string buffer = std::string("\xff\x15\x04", 3) + "#28000Access denied";
    const auto decoded = DecodeErr(std::string_view(buffer).substr(0, 3));
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.Value.Number, 1045);
    EXPECT_EQ(decoded.Value.SqlState, std::nullopt);
    EXPECT_EQ(decoded.Value.Message, "");
}

}  // namespace
