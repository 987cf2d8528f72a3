/*
 * Turns text into a form fit for messages, by two separate walks that both decode one UTF-8 code
 * point at a time. Quote passes its own escapes to the shared double-quoted walk, while PeerText
 * and ConsoleText differ only in the flags and the limit they give to one local walk. Both ways
 * write a byte that does not decode as hexadecimal and step on by one, so bad input never stops
 * them.
 */
#include "util/quote.h"

#include <algorithm>
#include <cstdio>

namespace util {
namespace {

// "\xNN" in lower-case hexadecimal.
void AppendHexByte(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// The walk of PeerText and ConsoleText: control characters and bytes that
// are not UTF-8 as \xNN, but a line feed or tab where kept, and at most
// maxBytes of the text, "..." marking the cut.
std::string ShownWithHexControls(std::string_view text, bool keepLineFeed, bool keepTab, std::size_t maxBytes) {
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 8);
    const auto escape = [&out](unsigned char c) { AppendHexByte(out, c); };
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t len = DecodeUtf8(text, i, cp);
        // The limit counts bytes of the input, not of the longer escaped output. With maxBytes 4,
        // "abc" and a two-byte letter give "abc...", as 3 + 2 exceeds 4.
        if (i + std::max<std::size_t>(len, 1) > maxBytes) break;  // no code point cut in two
        if (len == 0) {
            escape(static_cast<unsigned char>(text[i]));  // not UTF-8
            ++i;
            continue;
        }
        const bool kept = (keepLineFeed && cp == '\n') || (keepTab && cp == '\t');
        if (!kept && (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))) {
            // A C1 control takes two bytes in UTF-8, so U+009B comes out as \xc2\x9b.
            for (std::size_t k = 0; k < len; ++k) escape(static_cast<unsigned char>(text[i + k]));
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    // Only the break above leaves i short of the end.
    if (i < text.size()) out += "...";
    return out;
}

}  // namespace

std::string Quote(std::string_view text) {
    return DoubleQuotedWith(
        text,
        [&](std::string& out, char32_t cp) {
            switch (cp) {
                case '\a': out += "\\a"; return true;
                case '\b': out += "\\b"; return true;
                case '\f': out += "\\f"; return true;
                case '\v': out += "\\v"; return true;
                default: break;
            }
            if (cp < 0x20 || cp == 0x7F) {
                AppendHexByte(out, static_cast<unsigned char>(cp));
            } else if ((cp >= 0x80 && cp < 0xA0) || cp == 0xAD || cp == 0xFEFF || (cp >= 0x2028 && cp <= 0x202E) ||
                       (cp >= 0xE000 && cp <= 0xF8FF)) {
                char buf[16];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
                out += buf;
            } else {
                return false;
            }
            return true;
        },
        AppendHexByte);
}

std::string PeerText(std::string_view text, PeerLines lines, std::size_t maxBytes) {
    const bool keep = lines == PeerLines::Keep;
    return ShownWithHexControls(text, keep, keep, maxBytes);
}

std::string ConsoleText(std::string_view text, ConsoleLines lines) {
    // With the text's own size as the limit, the walk never cuts.
    return ShownWithHexControls(text, lines == ConsoleLines::Keep, true, text.size());
}

}  // namespace util
