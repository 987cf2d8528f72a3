// Bytes written as hexadecimal and back, and bytes as a test message shows
// them. Header only and free of other libraries: the test tools (the hostile
// server, the Windows argument helper) use it without the support library.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace testsupport {

namespace hex_detail {
inline constexpr char kDigits[] = "0123456789abcdef";

inline void Append(std::string& out, unsigned char c) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
}
}  // namespace hex_detail

// Two lower-case hexadecimal digits a byte: "0a1b".
inline std::string ToHex(std::string_view bytes) {
    std::string out;
    for (const unsigned char c : bytes) hex_detail::Append(out, c);
    return out;
}

// The bytes that hexadecimal digits spell, either case; blanks and line
// breaks between them are skipped ("0a 00 00 01"). Throws
// std::invalid_argument on any other character or an odd count of digits.
inline std::string Hex(std::string_view text) {
    std::string out;
    int pending = -1;
    for (char c : text) {
        if (c == ' ' || c == '\n') continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            throw std::invalid_argument("bad hex digit");
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<char>(pending * 16 + v));
            pending = -1;
        }
    }
    if (pending >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

// Printable ASCII as is, every other byte (and the backslash) as \xNN; the
// first 300 bytes, then "..." when there are more.
inline std::string Printable(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes.substr(0, 300)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            hex_detail::Append(out, c);
        }
    }
    if (bytes.size() > 300) out += "...";
    return out;
}

}  // namespace testsupport
