// A text store moved from is empty and takes texts again, by construction
// and by assignment alike: its current block went with the move.
#include <gtest/gtest.h>

#include <string>

#include "util/text_blocks.h"

namespace {

TEST(TextBlocksMoved, TheStoreMovedFromKeepsTextsAgain) {
    util::TextBlocks store;
    const std::string_view first = store.Keep("first");
    util::TextBlocks built(std::move(store));
    EXPECT_EQ(store.Keep("b"), "b");  // NOLINT(bugprone-use-after-move): moved-from, then reused
    EXPECT_EQ(first, "first");        // kept by the store it moved to
    util::TextBlocks assigned;
    assigned = std::move(built);
    EXPECT_EQ(built.Keep("c"), "c");  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(assigned.Keep("d"), "d");
    EXPECT_EQ(first, "first");
}

}  // namespace
