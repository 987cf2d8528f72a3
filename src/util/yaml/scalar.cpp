// The reader's scalar rules (scalar.h): plain scalars' tags, texts in messages.
#include "util/yaml/scalar.h"

#include <initializer_list>

namespace util::yaml {
namespace {

constexpr std::string_view kYamlTagPrefix = "tag:yaml.org,2002:";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool OneOf(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
        if (text == w) return true;
    }
    return false;
}

// A word in lower case, capitalised, or all capitals.
bool AnyCaseOf(std::string_view text, std::initializer_list<std::string_view> lowerWords) {
    for (std::string_view w : lowerWords) {
        if (text.size() != w.size() || text.empty()) continue;
        bool lower = true;
        bool capital = true;
        bool upper = true;
        for (std::size_t i = 0; i < w.size(); ++i) {
            // Works only for words of the letters a to z, which the callers must pass. "Yes" then
            // matches as capital and "YES" as upper, while "yES" matches none of the three.
            const char up = static_cast<char>(w[i] - 'a' + 'A');
            lower = lower && text[i] == w[i];
            capital = capital && text[i] == (i == 0 ? up : w[i]);
            upper = upper && text[i] == up;
        }
        if (lower || capital || upper) return true;
    }
    return false;
}

std::string_view StripSign(std::string_view s) {
    // Takes off one sign at most: "+-1" leaves "-1", which the digit checks then refuse.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
    return s;
}

// Digits accepted by `isDigit`, at least one, with "_" allowed between them.
template <class IsDigitFn>
bool DigitRun(std::string_view s, IsDigitFn isDigit) {
    // Testing both ends keeps "_" strictly between digits: "_1" and "1_" fail, while "1_000" and
    // even "1__0" pass.
    if (s.empty() || !isDigit(s.front()) || !isDigit(s.back())) return false;
    for (char c : s) {
        if (!isDigit(c) && c != '_') return false;
    }
    return true;
}

bool IsInt(std::string_view text) {
    const std::string_view s = StripSign(text);
    // A bare "0x" is too short for a prefix and fails below at the "x". A leading zero without a
    // letter, as in "0123", falls through to the decimal check and passes.
    if (s.size() > 2 && s[0] == '0') {
        const std::string_view rest = s.substr(2);
        switch (s[1]) {
            case 'x': return DigitRun(rest, IsHexDigit);
            case 'o': return DigitRun(rest, [](char c) { return c >= '0' && c <= '7'; });
            case 'b': return DigitRun(rest, [](char c) { return c == '0' || c == '1'; });
            default: break;
        }
    }
    return DigitRun(s, IsDigit);
}

bool IsFloat(std::string_view text) {
    // Compared before the sign is stripped, so "-.nan" is not a float, while "-.inf" is one by the
    // test after it.
    if (OneOf(text, {".nan", ".NaN", ".NAN"})) return true;
    std::string_view s = StripSign(text);
    if (OneOf(s, {".inf", ".Inf", ".INF"})) return true;
    // mantissa: digits, optionally a point and more digits (or a point and digits)
    std::size_t i = 0;
    bool digits = false;
    while (i < s.size() && (IsDigit(s[i]) || (s[i] == '_' && digits))) {
        digits = true;
        ++i;
    }
    bool point = false;
    if (i < s.size() && s[i] == '.') {
        point = true;
        ++i;
        while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) {
            // Only a real digit counts here, so "." and "._" are refused for having no digits,
            // while ".5" passes.
            digits = digits || IsDigit(s[i]);
            ++i;
        }
    }
    if (!digits) return false;
    bool exponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t start = i;
        while (i < s.size() && IsDigit(s[i])) ++i;
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are not floats.
        if (i == start) return false;
        exponent = true;
    }
    // The whole text must be used up, and a point or an exponent must have been seen: "1." and
    // "1e3" pass, plain "12" does not.
    return i == s.size() && (point || exponent);
}

// Reads between `min` and `max` digits at s[i...], advancing i.
bool Digits(std::string_view s, std::size_t& i, std::size_t min, std::size_t max) {
    std::size_t n = 0;
    // Stops at `max` even when more digits follow, and leaves those to the caller's next check: in
    // "20011-01-01" the year takes 2001 and the "-" expected next meets a "1".
    while (i < s.size() && n < max && IsDigit(s[i])) {
        ++i;
        ++n;
    }
    return n >= min;
}

bool Expect(std::string_view s, std::size_t& i, char c) {
    if (i < s.size() && s[i] == c) {
        ++i;
        return true;
    }
    return false;
}

bool IsTimestamp(std::string_view s) {
    std::size_t i = 0;
    if (!Digits(s, i, 4, 4) || !Expect(s, i, '-')) return false;
    const std::size_t monthStart = i;
    if (!Digits(s, i, 1, 2)) return false;
    const bool twoDigitMonth = i - monthStart == 2;
    if (!Expect(s, i, '-')) return false;
    const std::size_t dayStart = i;
    if (!Digits(s, i, 1, 2)) return false;
    // One-digit months and days are accepted only when a time follows: "2001-1-2" is no timestamp,
    // "2001-1-2 3:04:05" is.
    if (i == s.size()) return twoDigitMonth && i - dayStart == 2;  // a date alone: YYYY-MM-DD
    // date and time
    if (s[i] == 'T' || s[i] == 't') {
        ++i;
    } else {
        const std::size_t blanks = i;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i == blanks) return false;
    }
    if (!Digits(s, i, 1, 2) || !Expect(s, i, ':') || !Digits(s, i, 2, 2) || !Expect(s, i, ':') || !Digits(s, i, 2, 2)) {
        return false;
    }
    // With a minimum of 0 this cannot fail, so its result is not looked at; "21:59:43." with
    // nothing after the point is accepted.
    if (Expect(s, i, '.')) Digits(s, i, 0, s.size());
    if (i == s.size()) return true;
    // zone, optionally after blanks: Z, or a sign and hours with optional minutes
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i + 1 == s.size() && s[i] == 'Z') return true;
    // Reaching the end here means that blanks followed the time without a zone, which is refused.
    if (i == s.size() || (s[i] != '+' && s[i] != '-')) return false;
    ++i;
    if (!Digits(s, i, 1, 2)) return false;
    // The minutes need their colon: "-5", "-05" and "-05:00" pass, but "-0500" stops after two
    // digits and fails the end check below.
    if (Expect(s, i, ':') && !Digits(s, i, 2, 2)) return false;
    return i == s.size();
}

}  // namespace

std::string_view ResolvePlainTag(std::string_view text) {
    // Tested first because an empty value must come out as null. The views returned here refer to
    // literals, so they do not depend on the life of `text`.
    if (IsNullWord(text)) return "!!null";
    if (AnyCaseOf(text, {"true", "false", "yes", "no", "on", "off"})) return "!!bool";
    if (IsInt(text)) return "!!int";
    if (IsFloat(text)) return "!!float";
    if (IsTimestamp(text)) return "!!timestamp";
    return "!!str";
}

std::string ShortTag(std::string_view tag) {
    // substr stops at the end of a short tag, so a tag shorter than the prefix simply compares
    // unequal.
    if (tag.substr(0, kYamlTagPrefix.size()) == kYamlTagPrefix) {
        return "!!" + std::string(tag.substr(kYamlTagPrefix.size()));
    }
    return std::string(tag);
}

std::string ValueExcerpt(std::string_view text) {
    std::string out = " `";
    // Either way at most 10 bytes stand between the backquotes: an 11-byte value is shown as 7
    // bytes and three dots.
    if (text.size() <= 10) {
        out += text;
    } else {
        out += text.substr(0, 7);
        out += "...";
    }
    out += '`';
    return out;
}

std::string_view QuotedPart(std::string_view text) {
    if (text.size() <= kMaxQuotedBytes) return text;
    // text[end] is the first byte left out, and it exists because the text is longer than the
    // limit. If a three-byte character starts at 255, byte 256 is a continuation, so end steps
    // back to 255 and the character is dropped whole. Three steps are enough for a UTF-8 character
    // of four bytes.
    std::size_t end = kMaxQuotedBytes;
    // Step back over continuation bytes (10xxxxxx) to a character's start.
    for (int i = 0; i < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++i) --end;
    return text.substr(0, end);
}

std::string ShownText(std::string_view text) {
    const std::string_view part = QuotedPart(text);
    std::string out(part);
    if (part.size() != text.size()) out += kCutMark;
    return out;
}

}  // namespace util::yaml
