// Reading UTF-8 one code point at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace util {

// Decodes the UTF-8 sequence that starts at `i`: gives its length and sets
// `cp`, or gives 0 when the bytes there are not a valid sequence (truncated,
// overlong, a surrogate or beyond U+10FFFF).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp);

}  // namespace util
