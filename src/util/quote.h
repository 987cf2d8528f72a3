// Quoting of texts for messages: double quotes with backslash escapes, and
// the form in which a text that the server sent may be shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/utf8.h"

namespace util {

// The walk that the double-quoted forms share: the text between double
// quotes, where double quote, backslash, tab, line feed and carriage return
// take their short escapes; any other code point goes to `escape`, which
// appends its escaped form and returns true, or returns false to have it kept
// as written; a byte that is not UTF-8 goes to `notUtf8`, which appends its form.
template <class EscapeCodePoint, class EscapeByte>
std::string DoubleQuotedWith(std::string_view text, EscapeCodePoint escape, EscapeByte notUtf8) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8(text, i, cp);
        if (len == 0) {
            notUtf8(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                if (!escape(out, cp)) out.append(text.substr(i, len));
        }
        i += len;
    }
    out += '"';
    return out;
}

// The text between double quotes; double quotes and backslashes get a
// backslash, common control characters their short escapes (\n, \t, ...),
// other unprintable bytes \xNN and unprintable code points \uNNNN. Valid
// UTF-8 letters are kept as they are.
std::string Quote(std::string_view text);

// What a peer's text keeps of its line structure: names and data stay on one
// line; a message (a server's error text, which may quote a statement) keeps
// its line feeds and tabs.
enum class PeerLines { Escape, Keep };

inline constexpr std::size_t kMaxPeerText = 1024;

// A text that the server sent, as it may appear in a log line or an error
// text: control characters (C0, DEL, C1) and bytes that are not UTF-8 as
// \xNN, so that it can neither steer a terminal nor forge a line of its own,
// and at most maxBytes of it, "..." marking the cut. Line feed and tab stay as
// they are with PeerLines::Keep.
std::string PeerText(std::string_view text, PeerLines lines = PeerLines::Escape, std::size_t maxBytes = kMaxPeerText);

// What a text from outside keeps of its line structure on a console: a name
// stays on one line (a report line is one finding); a message (a log line's,
// which may span lines) keeps its line feeds.
enum class ConsoleLines { OneLine, Keep };

// A text from outside the program (a name, a server's text) as an interactive
// console shows it: control characters (C0 but tab, DEL, C1) and bytes that
// are not UTF-8 as \xNN, each byte of them, so that the text can neither steer
// the terminal (escape sequences, a carriage return over the line) nor forge
// a line; line feeds stay with ConsoleLines::Keep. Valid UTF-8 is kept as it
// is, and nothing is cut.
std::string ConsoleText(std::string_view text, ConsoleLines lines = ConsoleLines::OneLine);

}  // namespace util
