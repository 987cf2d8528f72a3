// Scalar rules of the YAML reader, used by the walk and the decoder (the
// pipeline: decode.h): which plain scalars are null, which tag a plain
// scalar resolves to, and how texts appear in error and problem messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace util::yaml {

// True for the plain scalars that read as null: an empty value, ~, null,
// Null and NULL.
inline bool IsNullWord(std::string_view text) {
    switch (text.size()) {
        case 0: return true;
        case 1: return text[0] == '~';
        case 4: return text == "null" || text == "Null" || text == "NULL";
        default: return false;
    }
}

// The tag, in short form, of a plain scalar written without a tag:
// "!!null" for an empty value, ~, null, Null, NULL; "!!bool" for true, false,
// yes, no, on, off (all lower case, capitalised or all capitals); "!!int" for
// decimal, 0x hexadecimal, 0o octal and 0b binary integers with an optional
// sign and "_" between digits; "!!float" for decimal fractions and exponents,
// .inf, -.inf, .nan; "!!timestamp" for 2001-12-14 and date-time forms such as
// 2001-12-14t21:59:43.10-05:00; "!!str" for everything else.
std::string_view ResolvePlainTag(std::string_view text);

// The short form of a tag as libyaml gives it: "tag:yaml.org,2002:str"
// becomes "!!str"; any other tag stays as it is.
std::string ShortTag(std::string_view tag);

// The start of a problem message about a place in the input: "line N: ".
inline std::string LineText(std::uint64_t line) { return "line " + std::to_string(line) + ": "; }

// A value as a problem message shows it: a blank and the value between
// backquotes, the whole value up to 10 bytes, else its first 7 bytes and "...".
std::string ValueExcerpt(std::string_view text);

// Texts from the input that a problem message quotes whole (a key, a tag, an
// anchor's name) are cut after this many bytes and marked with kCutMark. No
// legitimate name comes near it; a hostile one would otherwise be repeated
// into the message as many times as it is referred to.
inline constexpr std::size_t kMaxQuotedBytes = 256;
inline constexpr std::string_view kCutMark = "...";

// The part of `text` that a message quotes: all of it up to kMaxQuotedBytes,
// else the longest prefix within that length that ends between two UTF-8
// characters.
std::string_view QuotedPart(std::string_view text);

// The text as a message shows it: cut by QuotedPart, then kCutMark when cut.
std::string ShownText(std::string_view text);

}  // namespace util::yaml
