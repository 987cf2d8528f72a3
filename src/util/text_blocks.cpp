/*
 * Copies texts into heap blocks owned by blocks_, while free_ and room_ track the unused tail of
 * the block being filled and must change together.
 */
#include "util/text_blocks.h"

#include <cstring>
#include <utility>

namespace util {

// The source's free_ and room_ are cleared because its next Keep would otherwise write into a
// block this store now owns.
TextBlocks::TextBlocks(TextBlocks&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      free_(std::exchange(other.free_, nullptr)),
      room_(std::exchange(other.room_, 0)) {}

TextBlocks& TextBlocks::operator=(TextBlocks&& other) noexcept {
    // Frees the blocks held so far, which ends the views given out from them.
    blocks_ = std::move(other.blocks_);
    free_ = std::exchange(other.free_, nullptr);
    room_ = std::exchange(other.room_, 0);
    return *this;
}

std::string_view TextBlocks::Keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > room_) {
        // A text of 65536 bytes still starts a shared block; one of 65537 gets its exact size.
        auto block = std::make_unique_for_overwrite<char[]>(text.size() > kBlockSize / 4 ? text.size() : kBlockSize);
        char* at = block.get();
        blocks_.push_back(std::move(block));
        if (text.size() > kBlockSize / 4) {
            // The current block stays the one that small texts fill.
            std::memcpy(at, text.data(), text.size());
            return {at, text.size()};
        }
        free_ = at;
        room_ = kBlockSize;
    }
    std::memcpy(free_, text.data(), text.size());
    const std::string_view kept(free_, text.size());
    free_ += text.size();
    room_ -= text.size();
    return kept;
}

}  // namespace util
