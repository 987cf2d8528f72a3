// Texts kept in large blocks that never move: keeping a text costs a copy of
// its bytes, not an allocation of its own, and the views given out stay valid
// while more texts are kept, until the store is destroyed (moving the store
// moves no block).
//
// One of three stores that never move, each shaped by what it holds: here
// texts of any length, each in one piece and never looked up again but
// through its view. util/yaml/block_vector.h holds values of one type found
// by their number, which blocks of a fixed count make a shift and a mask; the
// snapshot's entries (index/snapshot.h) grow in runs that must each stay one
// span, so a run that reaches the end of its block moves on whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace util {

class TextBlocks {
public:
    static constexpr std::size_t kBlockSize = 256 * 1024;

    TextBlocks() = default;
    TextBlocks(TextBlocks&& other) noexcept;
    TextBlocks& operator=(TextBlocks&& other) noexcept;

    // Copies `text` into the store and gives a view of the copy. A text of
    // more than a quarter block gets a block of its own.
    std::string_view Keep(std::string_view text);

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;  // the unused end of the current block
    std::size_t room_ = 0;  // its size
};

}  // namespace util
