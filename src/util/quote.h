// Quoting of texts for messages: double quotes with backslash escapes, and
// the form in which a text that the server sent may be shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace util {

// The text between double quotes; double quotes and backslashes get a
// backslash, common control characters their short escapes (\n, \t, ...),
// other unprintable bytes \xNN and unprintable code points \uNNNN. Valid
// UTF-8 letters are kept as they are.
std::string Quote(std::string_view text);

// What a peer's text keeps of its line structure: names and data stay on one
// line; a message (a server's error text, which may quote a statement) keeps
// its line feeds and tabs.
enum class PeerLines { Escape, Keep };

inline constexpr std::size_t MaxPeerText = 1024;

// A text that the server sent, as it may appear in a log line or an error
// text: control characters (C0, DEL, C1) and bytes that are not UTF-8 as
// \xNN, so that it can neither steer a terminal nor forge a line of its own,
// and at most MaxPeerText bytes of it, "..." marking the cut. Line feed and
// tab stay as they are with PeerLines::Keep.
std::string PeerText(std::string_view text, PeerLines lines = PeerLines::Escape);

}  // namespace util
