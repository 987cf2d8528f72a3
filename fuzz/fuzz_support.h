// What the fuzz targets share: a check that stops the run with a message
// (libFuzzer then keeps the input), and the record format of targets that
// take several byte strings from one input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// A broken property: print it and abort, so that libFuzzer saves the input.
[[noreturn]] inline void Broken(std::string_view what, std::string_view detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
    constexpr std::size_t kShown = 4000;  // a detail may hold a whole file
    if (detail.size() > kShown) detail = detail.substr(0, kShown);
    if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void Check(bool holds, std::string_view what, std::string_view detail = {}) {
    if (!holds) Broken(what, detail);
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Records: each one int<2> little-endian length, then that many bytes; a
// length past the end takes what is left. Seeds are written with Record().
inline std::vector<std::string_view> Records(std::string_view input) {
    std::vector<std::string_view> out;
    while (input.size() >= 2) {
        const std::size_t length =
            static_cast<unsigned char>(input[0]) | static_cast<std::size_t>(static_cast<unsigned char>(input[1])) << 8;
        input.remove_prefix(2);
        const std::size_t take = length < input.size() ? length : input.size();
        out.push_back(input.substr(0, take));
        input.remove_prefix(take);
    }
    return out;
}

inline std::string Record(std::string_view bytes) {
    std::string out;
    out += static_cast<char>(bytes.size() & 0xFF);
    out += static_cast<char>((bytes.size() >> 8) & 0xFF);
    out += bytes;
    return out;
}

}  // namespace fuzz
