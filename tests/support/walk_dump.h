// The walk's events as a readable dump, one event a line, for tests of the
// walk and its helpers (walk.h) without the decoder:
//
//   +MAP 1               a mapping begins, written at line 1
//   +SEQ 2 <!t>          a sequence begins at line 2, with the explicit tag !t
//   =VAL 3 :abc @17      a scalar at line 3: ':' plain, '"' any other style;
//                        its text; where it stands in the input, if it does
//   -SEQ, -MAP           the collection ends
//   +MAP 4 <!skip> skip  a collection tagged !skip: the sink does not go in,
//                        so neither its children nor its end follow
//
// In a text, backslash, line feed, tab, carriage return and the other bytes
// below 0x20 and 0x7F are written as \\, \n, \t, \r and \xHH; the other bytes
// as they are. Header only.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/status_text.h"
#include "util/result.h"
#include "util/yaml/walk.h"

namespace testsupport {

class WalkDump final : public util::yaml::NodeSink {
public:
    static constexpr std::string_view kSkipTag = "!skip";

    bool Begin(const util::yaml::NodeView& node) override {
        using util::yaml::NodeKind;
        const bool scalar = node.Kind == NodeKind::Scalar;
        std::string line = scalar ? "=VAL " : node.Kind == NodeKind::Mapping ? "+MAP " : "+SEQ ";
        line += std::to_string(node.Line);
        if (!node.Tag.empty()) line += " <" + std::string(node.Tag) + ">";
        if (scalar) {
            line += node.Plain ? " :" : " \"";
            line += Escaped(node.Text);
            if (node.Input.Found()) line += " @" + std::to_string(node.Input.Offset());
            Add(std::move(line));
            return false;
        }
        const bool skip = node.Tag == kSkipTag;
        if (skip) line += " skip";
        Add(std::move(line));
        if (!skip) open_.push_back(node.Kind == NodeKind::Mapping ? "-MAP" : "-SEQ");
        return !skip;
    }

    void End() override {
        Add(open_.back());
        open_.pop_back();
    }

    // The lines, each followed by a line feed.
    std::string Text() const {
        std::string out;
        for (const std::string& line : Lines) out += line + "\n";
        return out;
    }

    static std::string Escaped(std::string_view text) {
        std::string out;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                default:
                    if (byte < 0x20 || byte == 0x7F) {
                        char hex[5];
                        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                        out += hex;
                    } else {
                        out += c;
                    }
            }
        }
        return out;
    }

    std::vector<std::string> Lines;

private:
    void Add(std::string line) { Lines.push_back(std::move(line)); }

    std::vector<std::string> open_;  // the end line of each collection gone into
};

// What the walk makes of `bytes`: its dump, and its error ("" when none).
struct Walked {
    std::string Dump;
    std::string Error;
};

inline Walked Walk(std::string_view bytes) {
    WalkDump dump;
    const util::Status status = util::yaml::WalkFirstDocument(bytes, dump);
    return {dump.Text(), ErrorText(status)};
}

}  // namespace testsupport
