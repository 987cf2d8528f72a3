/*
 * Builds GitHub Actions error lines and finds the line of a text that a view into it begins on.
 * Both escapers share one loop, and ErrorAnnotation uses their results, so that a line feed in a
 * message does not split the command. LineIndex records the line starts once and then answers by
 * binary search.
 */
#include "gate/annotations.h"

#include <algorithm>
#include <functional>

namespace gate {
namespace {

std::string Escape(std::string_view text, bool property) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '%': out += "%25"; break;
            case '\r': out += "%0D"; break;
            case '\n': out += "%0A"; break;
            case ':': out += property ? "%3A" : ":"; break;
            case ',': out += property ? "%2C" : ","; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string EscapeData(std::string_view text) { return Escape(text, false); }

std::string EscapeProperty(std::string_view text) { return Escape(text, true); }

std::string ErrorAnnotation(std::string_view file, std::size_t line, std::string_view message) {
    std::string out = "::error file=" + EscapeProperty(file);
    if (line > 0) out += ",line=" + std::to_string(line);
    out += "::" + EscapeData(message);
    return out;
}

LineIndex::LineIndex(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') starts_.push_back(i + 1);
    }
}

std::size_t LineIndex::LineOf(std::string_view text) const {
    // Compared as addresses of any object, which std::less orders totally.
    const std::less<const char*> before;
    const char* at = text.data();
    // The end of the text is outside too; the 0 makes ErrorAnnotation leave out the line.
    if (text_.empty() || at == nullptr || before(at, text_.data()) || !before(at, text_.data() + text_.size())) {
        return 0;
    }
    const auto offset = static_cast<std::size_t>(at - text_.data());
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
}

}  // namespace gate
