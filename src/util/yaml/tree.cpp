// Builds the node tree from libyaml's event stream.
#include "util/yaml/tree.h"

#include <yaml.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace util::yaml {
namespace {

// ---------------------------------------------------------------------------
// Input, fed to libyaml one line at a time.
//
// libyaml decodes every byte it has been handed, so a bad byte in a second
// document would fail the first one if the whole input were handed over at
// once. Handing it one line at a time (and a line that starts a document,
// "--- ", only up to the blank after the marker) keeps its look-ahead within
// the first document.

enum class Encoding { Utf8, Utf16Le, Utf16Be };

Encoding DetectEncoding(std::string_view bytes) {
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) return Encoding::Utf16Le;
        if (b0 == 0xFE && b1 == 0xFF) return Encoding::Utf16Be;
    }
    return Encoding::Utf8;
}

// The byte-order mark's length, or 0.
std::size_t MarkLength(std::string_view bytes, Encoding enc) {
    if (enc != Encoding::Utf8) return 2;
    return bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

class LineFeeder {
public:
    explicit LineFeeder(std::string_view bytes)
        : bytes_(bytes), enc_(DetectEncoding(bytes)), unit_(enc_ == Encoding::Utf8 ? 1 : 2) {}

    Encoding encoding() const { return enc_; }

    static int Read(void* data, unsigned char* buffer, std::size_t size, std::size_t* sizeRead) {
        auto* self = static_cast<LineFeeder*>(data);
        const std::size_t chunk = self->NextChunk();
        std::size_t n = chunk;
        // Stay on a code unit boundary. libyaml offers at least its raw buffer
        // (16 KiB) less an unfinished character, so this never comes to zero.
        if (n > size) n = size - size % self->unit_;
        std::memcpy(buffer, self->bytes_.data() + self->pos_, n);
        const bool byteOrderMark = self->pos_ == 0 && n != 0 && n == MarkLength(self->bytes_, self->enc_);
        self->atLineStart_ =
            byteOrderMark || (n >= self->unit_ && self->UnitAt(self->pos_ + n - self->unit_) == '\n');
        self->pos_ += n;
        *sizeRead = n;
        return 1;
    }

private:
    // The code unit at byte offset `at`.
    std::uint32_t UnitAt(std::size_t at) const {
        const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes_[i]); };
        switch (enc_) {
            case Encoding::Utf8: return b(at);
            case Encoding::Utf16Le: return b(at) | (b(at + 1) << 8);
            case Encoding::Utf16Be: return (b(at) << 8) | b(at + 1);
        }
        return 0;
    }

    // Length of the next chunk: the byte-order mark; else up to and with the
    // next line feed; a line that begins "---" and a blank ends after the blank.
    std::size_t NextChunk() const {
        const std::size_t left = bytes_.size() - pos_;
        if (pos_ == 0) {
            const std::size_t mark = MarkLength(bytes_, enc_);
            if (mark != 0) return mark;
        }
        const std::size_t units = left / unit_;
        if (atLineStart_ && units >= 4 && UnitAt(pos_) == '-' && UnitAt(pos_ + unit_) == '-' &&
            UnitAt(pos_ + 2 * unit_) == '-' &&
            (UnitAt(pos_ + 3 * unit_) == ' ' || UnitAt(pos_ + 3 * unit_) == '\t')) {
            return 4 * unit_;
        }
        std::size_t len = left;
        if (unit_ == 1) {
            const void* lf = std::memchr(bytes_.data() + pos_, '\n', left);
            if (lf != nullptr) len = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes_.data()) - pos_ + 1;
        } else {
            for (std::size_t i = 0; i < units; ++i) {
                if (UnitAt(pos_ + i * unit_) == '\n') {
                    len = (i + 1) * unit_;
                    break;
                }
            }
        }
        return len;
    }

    std::string_view bytes_;
    Encoding enc_;
    std::size_t unit_;
    std::size_t pos_ = 0;
    bool atLineStart_ = true;
};

// ---------------------------------------------------------------------------
// Errors.

std::string LineText(std::uint64_t line) { return "line " + std::to_string(line) + ": "; }

// The line of a byte offset, counting line breaks as libyaml does: LF, CR not
// followed by LF, NEL, LS and PS.
std::uint64_t LineOfOffset(std::string_view bytes, Encoding enc, std::size_t offset) {
    offset = std::min(offset, bytes.size());
    std::uint64_t line = 1;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (enc == Encoding::Utf8) {
        for (std::size_t i = 0; i < offset; ++i) {
            const unsigned char c = b(i);
            if (c == '\n') {
                ++line;
            } else if (c == '\r') {
                if (i + 1 >= bytes.size() || b(i + 1) != '\n') ++line;
            } else if (c == 0xC2 && i + 1 < offset && b(i + 1) == 0x85) {
                ++line;
            } else if (c == 0xE2 && i + 2 < offset && b(i + 1) == 0x80 &&
                       (b(i + 2) == 0xA8 || b(i + 2) == 0xA9)) {
                ++line;
            }
        }
        return line;
    }
    const auto unit = [&](std::size_t i) -> std::uint32_t {
        return enc == Encoding::Utf16Le ? (b(i) | (b(i + 1) << 8)) : ((b(i) << 8) | b(i + 1));
    };
    for (std::size_t i = 2; i + 1 < offset; i += 2) {
        const std::uint32_t u = unit(i);
        if (u == '\n' || u == 0x85 || u == 0x2028 || u == 0x2029) {
            ++line;
        } else if (u == '\r') {
            if (i + 3 >= bytes.size() || unit(i + 2) != '\n') ++line;
        }
    }
    return line;
}

Error SyntaxError(const yaml_parser_t& parser, std::string_view bytes, Encoding enc) {
    std::string text = "yaml: ";
    switch (parser.error) {
        case YAML_MEMORY_ERROR:
            text += "out of memory";
            return Error(std::move(text));
        case YAML_READER_ERROR:
            text += LineText(LineOfOffset(bytes, enc, parser.problem_offset));
            break;
        case YAML_SCANNER_ERROR:
        case YAML_PARSER_ERROR:
            text += LineText(static_cast<std::uint64_t>(parser.problem_mark.line) + 1);
            break;
        default:
            break;
    }
    text += parser.problem != nullptr ? parser.problem : "unknown problem parsing YAML content";
    return Error(std::move(text));
}

// ---------------------------------------------------------------------------
// The builder: one pass over the events of the first document.

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

std::uint32_t LineOf(const yaml_event_t& ev) {
    const std::size_t line = ev.start_mark.line + 1;
    return line > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(line);
}

std::string_view CText(const yaml_char_t* s) {
    return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

class Builder {
public:
    // Each handler returns false (and sets error_) when the document is refused.
    bool Scalar(const yaml_event_t& ev) {
        const auto& s = ev.data.scalar;
        Node n;
        n.kind = NodeKind::Scalar;
        n.plain = s.style == YAML_PLAIN_SCALAR_STYLE;
        n.line = LineOf(ev);
        n.tag = TagIndex(CText(s.tag));
        n.textOffset = tree_.texts.size();
        n.textLength = s.length;
        tree_.texts.append(reinterpret_cast<const char*>(s.value), s.length);
        NodeId id;
        if (!Add(n, 1, id)) return false;
        Anchor(CText(s.anchor), id);
        return true;
    }

    bool Alias(const yaml_event_t& ev) {
        const std::string name(CText(ev.data.alias.anchor));
        const auto it = anchors_.find(name);
        if (it == anchors_.end()) {
            return Fail(LineText(LineOf(ev)) + "unknown anchor '" + name + "' referenced");
        }
        Node n;
        n.kind = NodeKind::Alias;
        n.line = LineOf(ev);
        n.target = it->second;
        NodeId id;
        return Add(n, expanded_[it->second], id);
    }

    bool Open(const yaml_event_t& ev, NodeKind kind) {
        if (open_.size() >= kMaxDepth) {
            return Fail(LineText(LineOf(ev)) + "document nested deeper than " + std::to_string(kMaxDepth) +
                        " levels");
        }
        const bool mapping = kind == NodeKind::Mapping;
        Node n;
        n.kind = kind;
        n.line = LineOf(ev);
        n.tag = TagIndex(CText(mapping ? ev.data.mapping_start.tag : ev.data.sequence_start.tag));
        NodeId id;
        if (!Add(n, 0, id)) return false;
        open_.push_back(
            {id, pending_.size(), std::string(CText(mapping ? ev.data.mapping_start.anchor : ev.data.sequence_start.anchor))});
        return true;
    }

    void Close() {
        // libyaml pairs every end event with its start, so open_ is not empty.
        const OpenCollection c = std::move(open_.back());
        open_.pop_back();
        Node& n = tree_.nodes[c.id];
        n.firstChild = tree_.children.size();
        n.childCount = pending_.size() - c.pendingStart;
        std::uint64_t size = 1;
        for (std::size_t i = c.pendingStart; i < pending_.size(); ++i) {
            tree_.children.push_back(pending_[i]);
            size = SaturatingAdd(size, expanded_[pending_[i]]);
        }
        pending_.resize(c.pendingStart);
        expanded_[c.id] = size;
        Anchor(c.anchor, c.id);
    }

    // The tree, once the document is complete, or the refusal.
    Result<Tree> Finish() {
        if (!tree_.hasRoot) return std::move(tree_);
        const std::uint64_t budget =
            std::max<std::uint64_t>(kMinExpansionBudget, kExpansionFactor * tree_.nodes.size());
        if (expanded_[tree_.root] > budget) {
            return Error("yaml: document has more than " + std::to_string(budget) +
                         " nodes once its aliases are expanded");
        }
        return std::move(tree_);
    }

    const std::string& error() const { return error_; }

private:
    struct OpenCollection {
        NodeId id;
        std::size_t pendingStart;
        std::string anchor;
    };

    bool Fail(std::string text) {
        error_ = "yaml: " + std::move(text);
        return false;
    }

    std::uint32_t TagIndex(std::string_view tag) {
        if (tag.empty()) return 0;
        const auto [it, inserted] =
            tagIndex_.try_emplace(std::string(tag), static_cast<std::uint32_t>(tree_.tags.size()));
        if (inserted) tree_.tags.emplace_back(tag);
        return it->second;
    }

    // Appends a node as the root or as the next child of the open collection.
    bool Add(const Node& n, std::uint64_t expandedSize, NodeId& id) {
        if (tree_.nodes.size() >= std::numeric_limits<NodeId>::max()) return Fail("document has too many nodes");
        id = static_cast<NodeId>(tree_.nodes.size());
        tree_.nodes.push_back(n);
        expanded_.push_back(expandedSize);
        if (open_.empty()) {
            tree_.hasRoot = true;
            tree_.root = id;
        } else {
            pending_.push_back(id);
        }
        return true;
    }

    // An anchor names its node once the node is complete, so an alias inside
    // the node cannot refer to it and the tree stays free of cycles. A later
    // anchor of the same name replaces the earlier one.
    void Anchor(std::string_view name, NodeId id) {
        if (!name.empty()) anchors_.insert_or_assign(std::string(name), id);
    }

    Tree tree_;
    std::vector<std::uint64_t> expanded_;  // per node: its size with aliases expanded
    std::vector<OpenCollection> open_;
    std::vector<NodeId> pending_;          // children of the open collections, in order
    std::unordered_map<std::string, NodeId> anchors_;
    std::unordered_map<std::string, std::uint32_t> tagIndex_;
    std::string error_;
};

struct ParserGuard {
    yaml_parser_t* parser;
    ~ParserGuard() { yaml_parser_delete(parser); }
};

struct EventGuard {
    yaml_event_t* event;
    ~EventGuard() { yaml_event_delete(event); }
};

}  // namespace

Result<Tree> ParseFirstDocument(std::string_view bytes) {
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) return Error("yaml: out of memory");
    ParserGuard parserGuard{&parser};
    LineFeeder feeder(bytes);
    yaml_parser_set_input(&parser, &LineFeeder::Read, &feeder);

    Builder builder;
    for (;;) {
        yaml_event_t event;
        if (yaml_parser_parse(&parser, &event) == 0) return SyntaxError(parser, bytes, feeder.encoding());
        EventGuard eventGuard{&event};
        bool ok = true;
        switch (event.type) {
            case YAML_STREAM_END_EVENT:
            case YAML_DOCUMENT_END_EVENT:
                // Only the first document is read; nothing after it is parsed.
                return builder.Finish();
            case YAML_SCALAR_EVENT:
                ok = builder.Scalar(event);
                break;
            case YAML_ALIAS_EVENT:
                ok = builder.Alias(event);
                break;
            case YAML_SEQUENCE_START_EVENT:
                ok = builder.Open(event, NodeKind::Sequence);
                break;
            case YAML_MAPPING_START_EVENT:
                ok = builder.Open(event, NodeKind::Mapping);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                builder.Close();
                break;
            default:
                break;
        }
        if (!ok) return Error(builder.error());
    }
}

}  // namespace util::yaml
