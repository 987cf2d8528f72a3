// The collation ids that the client announces in its handshake, against the
// ids that the server itself lists for the same names. The names the table
// keeps as utf8_* the servers list as utf8mb3_*; a name that this flavour
// does not have is left out, and so is one to which it gave an id above 255,
// which a handshake cannot carry (MariaDB's *_croatian_ci: its 213 and 245
// are now the *_croatian_mysql561_ci of older versions).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "support/collation_listing.h"
#include "support/test_server.h"
#include "util/connstr/codec/collation.h"

namespace {

// The server's collations that match `where`, name to id.
std::map<std::string, int> ServerCollations(const std::string& where) {
    const testsupport::SqlResult listed =
        testsupport::RunAdminSql("SELECT COLLATION_NAME, ID FROM INFORMATION_SCHEMA.COLLATIONS WHERE " + where);
    EXPECT_TRUE(listed.Ok()) << listed.Output;
    std::map<std::string, int> server;
    std::istringstream lines(listed.Output);
    std::string name;
    int id = 0;
    while (lines >> name >> id) server[name] = id;
    return server;
}

TEST(Collations, IdsAreTheServersOwn) {
    IDX_REQUIRE_TEST_SERVER();
    const std::map<std::string, int> server = ServerCollations("ID IS NOT NULL");
    ASSERT_GT(server.size(), 100u);

    std::size_t compared = 0;
    for (const connstr::codec::Collation& c : connstr::codec::Collations()) {
        const std::string ours(c.Name);
        auto found = server.find(ours);
        if (found == server.end() && ours.starts_with("utf8_")) found = server.find("utf8mb3_" + ours.substr(5));
        if (found == server.end() || found->second > 255) continue;
        EXPECT_EQ(found->second, c.Id) << ours;
        ++compared;
    }
    // Every flavour knows nearly all of them (MariaDB lacks MySQL's 0900
    // collations, MySQL a few of MariaDB's).
    EXPECT_GE(compared, 130u);
}

// The listing the unit tests check the table against (without a server) is
// this flavour's own, name for name and id for id.
TEST(Collations, KeptListingIsTheServers) {
    IDX_REQUIRE_TEST_SERVER();
    const std::map<std::string, int> server = ServerCollations("ID IS NOT NULL AND ID <= 255");
    const std::string flavour = testsupport::GetTestServer().FlavourName;
    EXPECT_EQ(testsupport::CollationListing(flavour), server)
        << "tests/codec/collations/" << flavour << ".txt differs from the server's listing";
}

}  // namespace
