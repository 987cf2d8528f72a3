#include "util/charset.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "util/utf8.h"

namespace util {

namespace {

// MySQL's latin1 from 0x80 to 0x9F: cp1252, where the five bytes that cp1252
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls
// of the same number. From 0xA0 on a byte is the code point of its number.
constexpr std::array<char16_t, 32> kLatin1High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

template <class Word>
Word Load(const char* at) {
    Word word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Whether no byte is at or above 0x80, in words: whole ones, then the last
// word's worth again, overlapping, for the rest (names are short and mostly
// ASCII).
bool AllAscii(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    if (n >= 8) {
        std::uint64_t any = Load<std::uint64_t>(p + n - 8);
        for (std::size_t i = 0; i + 8 <= n; i += 8) any |= Load<std::uint64_t>(p + i);
        return (any & 0x8080808080808080ULL) == 0;
    }
    if (n >= 4) return ((Load<std::uint32_t>(p) | Load<std::uint32_t>(p + n - 4)) & 0x80808080U) == 0;
    unsigned any = 0;
    for (std::size_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
    return any < 0x80;
}

// The offset of the first byte at or above 0x80, or the size.
std::size_t AsciiPrefix(std::string_view text) {
    std::size_t i = 0;
    // Eight bytes at a time: names are mostly ASCII.
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080ULL) != 0) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

bool Utf8From(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace

bool IsAscii(std::string_view text) { return AllAscii(text); }

bool IsUtf8(std::string_view text) { return Utf8From(text, AsciiPrefix(text)); }

Utf8Form ToUtf8(std::string_view text, Charset charset, std::string& converted) {
    if (charset == Charset::Unknown) return text.empty() ? Utf8Form::AsIs : Utf8Form::Invalid;
    if (AllAscii(text)) return Utf8Form::AsIs;
    const std::size_t ascii = AsciiPrefix(text);
    switch (charset) {
        case Charset::Utf8:
        case Charset::Binary: return Utf8From(text, ascii) ? Utf8Form::AsIs : Utf8Form::Invalid;
        case Charset::Latin1:
            converted.assign(text.substr(0, ascii));
            for (std::size_t i = ascii; i < text.size(); ++i) {
                const auto byte = static_cast<unsigned char>(text[i]);
                if (byte < 0x80) {
                    converted += static_cast<char>(byte);
                } else if (byte < 0xA0) {
                    AppendUtf8(converted, kLatin1High[byte - 0x80]);
                } else {
                    AppendUtf8(converted, byte);
                }
            }
            return Utf8Form::Converted;
        case Charset::Ascii:
        case Charset::AsciiBased:
        case Charset::Unknown: break;
    }
    return Utf8Form::Invalid;
}

}  // namespace util
