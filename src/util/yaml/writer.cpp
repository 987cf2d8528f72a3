// The YAML writer (writer.h): scalars quoted where YAML would read them otherwise.
#include "util/yaml/writer.h"

#include <cstdio>

#include "util/quote.h"
#include "util/utf8.h"
#include "util/yaml/scalar.h"

namespace util::yaml {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Characters a YAML reader accepts as they are. Line breaks and tabs are
// printable for YAML but change a plain scalar, so they are handled apart.
bool IsPrintable(char32_t cp) {
    return (cp >= 0x20 && cp <= 0x7E) || cp == 0x85 || (cp >= 0xA0 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD && cp != 0xFEFF) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// Besides line feed and carriage return, YAML reads these as line breaks.
bool IsLineBreak(char32_t cp) { return cp == 0x85 || cp == 0x2028 || cp == 0x2029; }

// Characters as YAML counts them: every byte but UTF-8 continuation bytes.
std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace

bool ReadsBackPlain(std::string_view text, ScalarRole role) {
    if (text.empty()) return role == ScalarRole::Value;  // an empty value reads as null: ""
    if (IsNullWord(text)) return false;
    if (IsBlank(text.front()) || IsBlank(text.back())) return false;

    // A plain scalar may not start with an indicator; '-', '?' and ':' may
    // start one when a non-blank follows.
    switch (text.front()) {
        case ',':
        case '[':
        case ']':
        case '{':
        case '}':
        case '#':
        case '&':
        case '*':
        case '!':
        case '|':
        case '>':
        case '\'':
        case '"':
        case '%':
        case '@':
        case '`': return false;
        case '-':
        case '?':
        case ':':
            // In a key the written ':' follows a lone indicator.
            if (text.size() < 2 ? role == ScalarRole::Value : IsBlank(text[1])) return false;
            break;
        default: break;
    }
    // ": " ends a key, " #" starts a comment; a value's final ':' reads as a
    // mapping indicator.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == ':' && IsBlank(text[i + 1])) return false;
        if (IsBlank(text[i]) && text[i + 1] == '#') return false;
    }
    if (role == ScalarRole::Value && text.back() == ':') return false;

    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t len = util::DecodeUtf8(text, i, cp);
        if (len == 0) {
            ++i;  // not UTF-8: quoting cannot help, keep the bytes
            continue;
        }
        if (cp != '\t' && (IsLineBreak(cp) || !IsPrintable(cp))) return false;
        i += len;
    }
    return true;
}

std::string DoubleQuoted(std::string_view text) {
    return util::DoubleQuotedWith(
        text,
        [](std::string& out, char32_t cp) {
            if (cp == 0) {
                out += "\\0";
            } else if (IsLineBreak(cp) || cp == 0xFEFF || !IsPrintable(cp)) {
                char buf[16];
                const char* format = cp <= 0xFF ? "\\x%02X" : cp <= 0xFFFF ? "\\u%04X" : "\\U%08X";
                std::snprintf(buf, sizeof buf, format, static_cast<unsigned>(cp));
                out += buf;
            } else {
                return false;
            }
            return true;
        },
        // Not UTF-8: quoting cannot help, keep the byte.
        [](std::string& out, unsigned char byte) { out += static_cast<char>(byte); });
}

std::string YamlScalar(std::string_view text, ScalarRole role) {
    if (ReadsBackPlain(text, role)) return std::string(text);
    return DoubleQuoted(text);
}

void AppendMappingEntry(std::vector<std::string>& lines, std::string_view indent, std::string_view key,
                        std::optional<std::string_view> value) {
    const std::string valueText = value ? ": " + YamlScalar(*value, ScalarRole::Value) : ":";
    const std::string implicitKey = YamlScalar(key, ScalarRole::Key);
    if (CharacterCount(implicitKey) <= kMaxImplicitKey) {
        lines.push_back(std::string(indent) + implicitKey + valueText + "\n");
        return;
    }
    // After "? " the key ends at the line's end like a value, so a value's
    // rules decide whether it may stay plain (a final ':' may not).
    lines.push_back(std::string(indent) + "? " + YamlScalar(key, ScalarRole::Value) + "\n");
    lines.push_back(std::string(indent) + valueText + "\n");
}

}  // namespace util::yaml
