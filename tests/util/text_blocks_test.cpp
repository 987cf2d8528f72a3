#include "util/text_blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextBlocks, KeptTextsStayWhileMoreAreKept) {
    // Small texts past several blocks, texts of more than a quarter block
    // (blocks of their own) between them, empty texts; then the store moves.
    util::TextBlocks store;
    std::vector<std::string> texts;
    std::vector<std::string_view> kept;
    for (std::size_t i = 0; kept.size() < 3 * util::TextBlocks::kBlockSize / 40; ++i) {
        std::string text = std::to_string(i) + std::string(i % 50, static_cast<char>('a' + i % 26));
        if (i % 997 == 0) text.assign(util::TextBlocks::kBlockSize / 4 + i % 3, 'L');
        if (i % 101 == 0) text.clear();
        kept.push_back(store.Keep(text));
        texts.push_back(std::move(text));
    }
    const util::TextBlocks moved = std::move(store);
    ASSERT_EQ(kept.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(kept[i], texts[i]) << "text " << i;
}

}  // namespace
