// Inputs that more than one yaml test file builds. Header only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

// The text of one code point in UTF-8.
inline std::string Utf8(char32_t cp) {
    std::string out;
    const auto byte = [&](std::uint32_t b) { out += static_cast<char>(b); };
    if (cp < 0x80) {
        byte(cp);
    } else if (cp < 0x800) {
        byte(0xC0 | (cp >> 6));
        byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        byte(0xE0 | (cp >> 12));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    } else {
        byte(0xF0 | (cp >> 18));
        byte(0x80 | ((cp >> 12) & 0x3F));
        byte(0x80 | ((cp >> 6) & 0x3F));
        byte(0x80 | (cp & 0x3F));
    }
    return out;
}

// `piece` `times` times over.
inline std::string Repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A list of ten `item`s anchored as l0, then `levels` lists of ten aliases
// of the one before (l1, l2, ...), then "dsn: d": ten to the power of
// `levels` + 1 items once the aliases are expanded.
inline std::string AliasBomb(int levels, std::string_view item) {
    std::string s = "l0: &l0 [";
    for (int k = 0; k < 10; ++k) s.append(k ? ", " : "").append(item);
    s += "]\n";
    for (int i = 1; i <= levels; ++i) {
        const std::string name = std::to_string(i);
        const std::string below = std::to_string(i - 1);
        s.append("l").append(name).append(": &l").append(name).append(" [");
        for (int k = 0; k < 10; ++k) s.append(k ? ", *l" : "*l").append(below);
        s += "]\n";
    }
    return s + "dsn: d\n";
}

}  // namespace testsupport
