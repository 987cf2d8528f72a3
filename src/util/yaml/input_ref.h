// Texts that stand in the input, through every stage of the reader (the
// pipeline: decode.h). The feeder finds where a text stands byte for byte in
// the input (an InputRef), the walk hands that over with the node, and what
// keeps a text past its node (the walk's anchors, the decoder's key set, the
// TextMapMap target) keeps that place instead of a copy where there is one
// (a TextPlace).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace util::yaml {

// Where a text stands byte for byte in the input: an offset, or none (the
// text is unquoted, folded or escaped, or the feeder could not place it).
class InputRef {
public:
    InputRef() = default;  // none
    static InputRef At(std::size_t offset) {
        InputRef ref;
        ref.offset_ = offset;
        return ref;
    }

    bool Found() const { return offset_ != kNone; }
    std::size_t Offset() const {
        assert(Found());
        return offset_;
    }
    bool operator==(const InputRef&) const = default;

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t offset_ = kNone;
};

// Where a store keeps a text: at its place in the input, or at an offset in
// the store's own buffer of copies. One word: the offset shifted left by
// one, and the low bit set for the input; a store that writes numbers
// compactly writes Bits().
class TextPlace {
public:
    TextPlace() = default;  // left unset, as storage that is written before it is read

    // Keeps `text` by its place in the input when `ref` has one, else as a
    // copy appended to `copies`.
    static TextPlace Keep(std::string_view text, InputRef ref, std::string& copies) {
        if (ref.Found()) return TextPlace((std::uint64_t{ref.Offset()} << 1) | 1);
        const std::uint64_t at = copies.size();
        copies.append(text);
        return TextPlace(at << 1);
    }
    static TextPlace FromBits(std::uint64_t bits) { return TextPlace(bits); }
    std::uint64_t Bits() const { return bits_; }

    // The place in the input, if that is where the text is kept.
    InputRef Input() const { return InInput() ? InputRef::At(Offset()) : InputRef(); }
    // The text of `size` bytes kept here, in `input` or in the store's `copies`.
    std::string_view View(std::string_view input, std::string_view copies, std::size_t size) const {
        return std::string_view((InInput() ? input.data() : copies.data()) + Offset(), size);
    }

private:
    explicit TextPlace(std::uint64_t bits) : bits_(bits) {}
    bool InInput() const { return (bits_ & 1) != 0; }
    std::size_t Offset() const { return static_cast<std::size_t>(bits_ >> 1); }

    std::uint64_t bits_;
};

}  // namespace util::yaml
