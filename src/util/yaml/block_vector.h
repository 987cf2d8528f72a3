// Storage of the decoder's key set and of the TextMapMap target (the
// pipeline: decode.h): a sequence of plain values kept in fixed-size blocks: growing never moves
// what it holds, so it never copies and never needs twice the memory, and
// memory is touched only as values are added. Beside util/text_blocks.h
// (texts of any length, each in one piece, found only through their views)
// and the snapshot's blocks (index/snapshot.h: runs of entries, each of which
// must stay one span), the store that never moves where a value is found by
// its number.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace util::yaml {

template <class T>
class BlockVector {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    static constexpr std::size_t kShift = 12;
    static constexpr std::size_t kPerBlock = std::size_t{1} << kShift;  // values per block

    BlockVector() = default;
    BlockVector(BlockVector&&) noexcept = default;
    BlockVector& operator=(BlockVector&&) noexcept = default;
    BlockVector(const BlockVector& other) { *this = other; }
    BlockVector& operator=(const BlockVector& other) {
        if (this == &other) return *this;
        blocks_.clear();
        size_ = 0;
        for (std::size_t i = 0; i < other.size_; ++i) push_back(other[i]);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return blocks_[i >> kShift][i & (kPerBlock - 1)]; }
    const T& operator[](std::size_t i) const { return blocks_[i >> kShift][i & (kPerBlock - 1)]; }
    T& back() { return (*this)[size_ - 1]; }

    void push_back(const T& value) {
        if ((size_ >> kShift) == blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<T[]>(kPerBlock));
        (*this)[size_++] = value;
    }
    // Drops the values from `size` on; their blocks are kept for new ones.
    void Truncate(std::size_t size) {
        if (size < size_) size_ = size;
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

}  // namespace util::yaml
