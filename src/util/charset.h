// Names as text: the character sets that the server may send them in, as far
// as this program reads them, and their way to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace util {

enum class Charset {
    Utf8,        // utf8mb3 and utf8mb4: UTF-8 already
    Latin1,      // MySQL's latin1: cp1252, its five holes the C1 controls
    Ascii,       // ascii: bytes up to 0x7F
    Binary,      // binary: the bytes as stored, which for names is UTF-8
    AsciiBased,  // another set whose bytes up to 0x7F are ASCII; the rest unread
    Unknown,     // a set whose bytes are not read at all (utf16, swe7, an id not known)
};

// How a text in a set becomes UTF-8.
enum class Utf8Form {
    AsIs,       // already UTF-8, the same bytes
    Converted,  // converted: `converted` holds the UTF-8
    Invalid,    // bytes that are not text in that set, or not read in it
};

// ASCII text is the same in every set but Unknown, and needs no copy: the
// common case costs one scan.
Utf8Form ToUtf8(std::string_view text, Charset charset, std::string& converted);

// True when every byte is below 0x80.
bool IsAscii(std::string_view text);

// True for valid UTF-8 (no overlong form, surrogate or code point beyond
// U+10FFFF).
bool IsUtf8(std::string_view text);

}  // namespace util
