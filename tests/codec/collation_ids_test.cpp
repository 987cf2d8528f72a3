// The collation ids the client announces in its handshake are those the
// servers give the same names: each entry of the table against the
// listings of MariaDB 10.11, MariaDB 11.8 and MySQL 9.7 (kept beside this
// file and checked against the servers themselves by the integration
// tests), so that no id goes unchecked whatever flavour a run has at hand.
// The table's utf8_* names the servers list as utf8mb3_*; a name a flavour
// does not list (or lists with an id above 255) is not that flavour's to
// judge, but every entry is confirmed by at least one.
#include <gtest/gtest.h>

#include "support/collation_listing.h"
#include "util/connstr/codec/collation.h"

namespace {

TEST(CollationIds, EachIsTheIdTheServersGiveItsName) {
    std::map<std::string, std::map<std::string, int>> listings;
    for (const char* flavour : testsupport::kCollationFlavours) {
        listings[flavour] = testsupport::CollationListing(flavour);
        ASSERT_GT(listings[flavour].size(), 200u) << flavour;
    }
    for (const connstr::codec::Collation& c : connstr::codec::Collations()) {
        const std::string name(c.Name);
        int confirmed = 0;
        for (const auto& [flavour, listing] : listings) {
            auto found = listing.find(name);
            if (found == listing.end() && name.starts_with("utf8_")) found = listing.find("utf8mb3_" + name.substr(5));
            if (found == listing.end()) continue;
            EXPECT_EQ(found->second, c.Id) << name << " in " << flavour;
            ++confirmed;
        }
        EXPECT_GE(confirmed, 1) << name << " is listed by no server";
    }
}

}  // namespace
