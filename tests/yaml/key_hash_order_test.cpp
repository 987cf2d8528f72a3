// Duplicate keys of a long mapping are found by sorting the keys' hashes:
// keys of one hash must end up next to each other whatever lies between
// them in the mapping. The hard case is a key between two copies of
// another whose hash differs from theirs in one bit only: a sort that
// missed that bit would leave the three in their order, and the copies
// apart. The keys are found here by a search over the same hash the key
// set uses (std::hash of the text, its halves folded together).
#include "util/yaml/key_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using util::yaml::KeySet;
using util::yaml::NodeKind;
using util::yaml::NodeView;

std::uint32_t Hash(std::string_view text) {
    const std::size_t h = std::hash<std::string_view>{}(text);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// 300,000 keys by hash (the first of each hash), and two keys of one hash.
struct Searched {
    std::vector<std::string> Names;
    std::unordered_map<std::uint32_t, std::size_t> ByHash;
    std::pair<std::string, std::string> SameHash;
};

const Searched& Search() {
    static const Searched kSearched = [] {
        Searched s;
        for (std::size_t i = 0; i < 300000; ++i) {
            s.Names.push_back("key" + std::to_string(i));
            const auto [at, added] = s.ByHash.emplace(Hash(s.Names.back()), i);
            if (!added && s.SameHash.first.empty()) s.SameHash = {s.Names[at->second], s.Names.back()};
        }
        return s;
    }();
    return kSearched;
}

// The duplicates the key set finds among `keys` (then enough others that it
// sorts hashes), as "later-earlier " by line.
std::string DuplicatesAmong(std::vector<std::string> keys) {
    for (int i = 0; i < 20; ++i) keys.push_back("other" + std::to_string(i));
    KeySet set("", {});
    set.BeginMapping();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_TRUE(
            set.Add(NodeView{.Kind = NodeKind::Scalar, .Line = static_cast<std::uint32_t>(i + 1), .Text = keys[i]},
                    false)
                .ok());
    }
    std::string found;
    if (set.FindDuplicates()) {
        set.ReportDuplicates([&](std::uint32_t later, std::uint32_t earlier) {
            found += std::to_string(set.Line(later)) + "-" + std::to_string(set.Line(earlier)) + " ";
            return true;
        });
    }
    set.EndMapping();
    return found;
}

TEST(KeyHashOrder, CopiesAroundAKeyWhoseHashDiffersInOneBit) {
    // For each bit, two keys whose hashes differ in that bit alone.
    const auto& names = Search().Names;
    const auto& byHash = Search().ByHash;
    std::vector<std::pair<std::string, std::string>> pairs(32);
    for (const auto& [hash, i] : byHash) {
        for (unsigned bit = 0; bit < 32; ++bit) {
            if (!pairs[bit].first.empty()) continue;
            const auto other = byHash.find(hash ^ (1u << bit));
            if (other != byHash.end()) pairs[bit] = {names[i], names[other->second]};
        }
    }
    for (unsigned bit = 0; bit < 32; ++bit) {
        SCOPED_TRACE("bit " + std::to_string(bit));
        const auto& [copied, between] = pairs[bit];
        ASSERT_FALSE(copied.empty()) << "no two keys of 300,000 found whose hashes differ in this bit alone";
        // The copy, the key between, the copy again.
        EXPECT_EQ(DuplicatesAmong({copied, between, copied}), "3-1 ");
    }
}

// Keys of one hash are told apart by their texts: two that only share a
// hash are no duplicates, and the copies of one of them still are.
TEST(KeyHashOrder, KeysThatOnlyShareAHash) {
    const auto& [one, other] = Search().SameHash;
    ASSERT_FALSE(one.empty()) << "no two keys of 300,000 found with one hash";
    ASSERT_EQ(Hash(one), Hash(other));
    EXPECT_EQ(DuplicatesAmong({one, other}), "");
    EXPECT_EQ(DuplicatesAmong({other, one, other}), "3-1 ");
}

}  // namespace
