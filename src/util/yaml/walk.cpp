// The walk (walk.h): libyaml's parser over the feeder, and its events of the
// first document turned into nodes for the sink, within the budgets.
#include "util/yaml/walk.h"

#include <yaml.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "util/yaml/anchors.h"
#include "util/yaml/feeder.h"
#include "util/yaml/scalar.h"

namespace util::yaml {
namespace {

// ---------------------------------------------------------------------------
// Errors.

Error SyntaxError(const yaml_parser_t& parser, std::string_view bytes, Encoding enc) {
    std::string text = "yaml: ";
    switch (parser.error) {
        case YAML_MEMORY_ERROR: text += "out of memory"; return Error(std::move(text));
        case YAML_READER_ERROR: text += LineText(LineOfOffset(bytes, enc, parser.problem_offset)); break;
        case YAML_SCANNER_ERROR:
        case YAML_PARSER_ERROR: text += LineText(static_cast<std::uint64_t>(parser.problem_mark.line) + 1); break;
        default: break;
    }
    text += parser.problem != nullptr ? parser.problem : "unknown problem parsing YAML content";
    return Error(std::move(text));
}

// ---------------------------------------------------------------------------
// The walk: one pass over the events of the first document.

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint32_t LineOf(const yaml_event_t& ev) {
    const std::size_t line = ev.start_mark.line + 1;
    return line > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(line);
}

std::string_view CText(const yaml_char_t* s) {
    return s == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(s));
}

class Walker {
public:
    Walker(std::string_view bytes, const LineFeeder& feeder, NodeSink& sink)
        : feeder_(feeder),
          sink_(sink),
          anchors_(bytes),
          // libyaml makes at most three nodes of two characters ("?," in a
          // flow sequence: a mapping with an empty key and value), so a
          // document has fewer than 2 nodes per byte, and its node budget
          // is at most this ceiling.
          nodeCeiling_(std::max<std::uint64_t>(kMinExpansionBudget, kExpansionFactor * (2 * bytes.size() + 2))),
          byteBudget_(std::max<std::uint64_t>(kMinExpansionBytes, kExpansionFactor * bytes.size())) {}

    // Each handler returns false (and sets error_) when the document is refused.
    bool Scalar(const yaml_event_t& ev) {
        const auto& s = ev.data.scalar;
        const std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
        const NodeView node{.Kind = NodeKind::Scalar,
                            .Plain = s.style == YAML_PLAIN_SCALAR_STYLE,
                            .Line = LineOf(ev),
                            .Tag = CText(s.tag),
                            .Text = text,
                            .Input = PlaceOf(ev, text)};
        Count(1, node.Text.size());
        const std::string_view anchor = CText(s.anchor);
        if (Recording() || !anchor.empty()) {
            const std::size_t offset = anchors_.Offset();
            anchors_.AddScalar(node);
            if (!anchor.empty()) anchors_.Name(anchor, offset, 1, node.Text.size());
        }
        if (Handing()) sink_.Begin(node);
        return true;
    }

    bool Alias(const yaml_event_t& ev) {
        const std::string_view name = CText(ev.data.alias.anchor);
        const std::uint32_t line = LineOf(ev);
        std::uint32_t id = 0;
        if (!anchors_.Find(name, id)) {
            return Fail(LineText(line) + "unknown anchor '" + ShownText(name) + "' referenced");
        }
        const AnchorStore::Anchored& target = anchors_.At(id);
        Count(target.Nodes, target.Bytes);
        // Past the ceilings the document is refused whatever follows: its
        // content is no longer handed over, so that an alias bomb costs no
        // more than the budget.
        if (givenUp_ == GivenUp::No && expandedNodes_ > nodeCeiling_) givenUp_ = GivenUp::OnNodes;
        if (givenUp_ == GivenUp::No && expandedBytes_ > byteBudget_) givenUp_ = GivenUp::OnBytes;
        if (Handing()) anchors_.Replay(id, line, sink_);
        if (Recording()) anchors_.AddAlias(line, id);
        return true;
    }

    bool Start(const yaml_event_t& ev, NodeKind kind) {
        const std::uint32_t line = LineOf(ev);
        if (collections_.size() >= kMaxDepth) {
            return Fail(LineText(line) + "document nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        const bool mapping = kind == NodeKind::Mapping;
        const NodeView node{
            .Kind = kind, .Line = line, .Tag = CText(mapping ? ev.data.mapping_start.tag : ev.data.sequence_start.tag)};
        const std::string_view anchor = CText(mapping ? ev.data.mapping_start.anchor : ev.data.sequence_start.anchor);

        Collection collection{.RecordedAt = kNotRecorded,
                              .NodesBefore = expandedNodes_,
                              .BytesBefore = expandedBytes_,
                              .Anchor = std::string(anchor),
                              .Handed = false};
        Count(1, 0);
        if (Recording() || !anchor.empty()) {
            collection.RecordedAt = anchors_.Offset();
            anchors_.AddStart(node);
            ++openRecorded_;
        }
        if (openSkipped_ != 0) {
            ++openSkipped_;
        } else if (givenUp_ == GivenUp::No) {
            collection.Handed = sink_.Begin(node);
            if (!collection.Handed) openSkipped_ = 1;
        }
        collections_.push_back(std::move(collection));
        return true;
    }

    void End() {
        // libyaml pairs every end event with its start, so collections_ is not empty.
        const Collection collection = std::move(collections_.back());
        collections_.pop_back();
        if (collection.RecordedAt != kNotRecorded) {
            anchors_.AddEnd();
            --openRecorded_;
            // An anchor names its node once the node is complete, so an alias
            // inside the node cannot refer to it and an alias never stands for itself.
            if (!collection.Anchor.empty()) {
                anchors_.Name(collection.Anchor, collection.RecordedAt, expandedNodes_ - collection.NodesBefore,
                              expandedBytes_ - collection.BytesBefore);
            }
        }
        if (openSkipped_ != 0) {
            --openSkipped_;
        } else if (collection.Handed && givenUp_ == GivenUp::No) {
            sink_.End();
        }
    }

    // The end of the first document: the expansion budget.
    Status Finish() const {
        if (written_ == 0) return {};
        const std::uint64_t budget = std::max<std::uint64_t>(kMinExpansionBudget, kExpansionFactor * written_);
        // Given up on nodes means past the budget too (the ceiling is above
        // it); nodes are counted on after giving up on bytes, and their
        // budget is told first.
        if (givenUp_ == GivenUp::OnNodes || expandedNodes_ > budget) {
            return Error("yaml: document has more than " + std::to_string(budget) +
                         " nodes once its aliases are expanded");
        }
        if (givenUp_ == GivenUp::OnBytes || expandedBytes_ > byteBudget_) {
            return Error("yaml: document has more than " + std::to_string(byteBudget_) +
                         " bytes of text once its aliases are expanded");
        }
        return {};
    }

    const std::string& error() const { return error_; }

private:
    static constexpr std::size_t kNotRecorded = static_cast<std::size_t>(-1);

    // Whether the walk has stopped handing nodes over, its expansion past a
    // ceiling (the document is refused at its end whatever follows), and
    // which one.
    enum class GivenUp : std::uint8_t { No, OnNodes, OnBytes };

    // A collection begun and not yet ended.
    struct Collection {
        std::size_t RecordedAt;     // its first record, or kNotRecorded
        std::uint64_t NodesBefore;  // expandedNodes_ and expandedBytes_ before it
        std::uint64_t BytesBefore;
        std::string Anchor;
        bool Handed;  // the sink asked for its children
    };

    bool Fail(std::string text) {
        error_ = "yaml: " + std::move(text);
        return false;
    }

    // A node written (an alias too): `nodes` nodes and `bytes` bytes of text
    // once expanded.
    void Count(std::uint64_t nodes, std::uint64_t bytes) {
        ++written_;
        expandedNodes_ = SaturatingAdd(expandedNodes_, nodes);
        expandedBytes_ = SaturatingAdd(expandedBytes_, bytes);
    }

    // Where a scalar's text stands byte for byte in the input, if it does,
    // so that what keeps the text keeps that place instead of a copy. Only a
    // scalar on one line, plain or quoted, can; its span (between libyaml's
    // marks) is set against its text as written, quotes included:
    //
    //   span, scalar               its text                  found by
    //   = written, not "quoted"    is the span less quotes   Locate, from the span's start
    //   = written, "quoted"        may differ: an escape as  LocateChecked, back from the
    //                              long as it gives ("\N")   span's end, byte for byte
    //   > written, anchor or tag   ends the span             LocateChecked, as above
    //
    // Any other (a doubled quote, a fold, a shorter escape, a block scalar)
    // stands nowhere, and is copied. The feeder places it only where the
    // input handed over before it is ASCII.
    InputRef PlaceOf(const yaml_event_t& ev, std::string_view text) const {
        const auto& s = ev.data.scalar;
        const bool doubleQuoted = s.style == YAML_DOUBLE_QUOTED_SCALAR_STYLE;
        const bool quoted = doubleQuoted || s.style == YAML_SINGLE_QUOTED_SCALAR_STYLE;
        if (ev.start_mark.line != ev.end_mark.line || !(quoted || s.style == YAML_PLAIN_SCALAR_STYLE)) return {};
        const std::size_t written = text.size() + (quoted ? 2 : 0);
        const std::size_t span = ev.end_mark.index - ev.start_mark.index;
        if (span == written && !doubleQuoted) return feeder_.Locate(ev.start_mark.index, quoted, text);
        if (span == written || (span > written && (s.anchor != nullptr || s.tag != nullptr))) {
            return feeder_.LocateChecked(ev.end_mark.index - written + (quoted ? 1 : 0), text);
        }
        return {};
    }

    bool Recording() const { return openRecorded_ != 0; }
    bool Handing() const { return openSkipped_ == 0 && givenUp_ == GivenUp::No; }

    const LineFeeder& feeder_;
    NodeSink& sink_;
    AnchorStore anchors_;
    const std::uint64_t nodeCeiling_;
    const std::uint64_t byteBudget_;
    std::uint64_t written_ = 0;        // nodes written, aliases included
    std::uint64_t expandedNodes_ = 0;  // nodes with aliases expanded
    std::uint64_t expandedBytes_ = 0;  // bytes of scalar text with aliases expanded
    std::vector<Collection> collections_;
    std::size_t openRecorded_ = 0;  // open collections whose nodes are recorded (in an anchored one)
    std::size_t openSkipped_ = 0;   // open collections from the first one the sink skipped on
    GivenUp givenUp_ = GivenUp::No;
    std::string error_;
};

struct ParserGuard {
    yaml_parser_t* Parser;
    ~ParserGuard() { yaml_parser_delete(Parser); }
};

struct EventGuard {
    yaml_event_t* Event;
    ~EventGuard() { yaml_event_delete(Event); }
};

}  // namespace

Status WalkFirstDocument(std::string_view bytes, NodeSink& sink) {
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) return Error("yaml: out of memory");
    ParserGuard parserGuard{&parser};
    LineFeeder feeder(bytes);
    yaml_parser_set_input(&parser, &LineFeeder::Read, &feeder);

    Walker walker(bytes, feeder, sink);
    for (;;) {
        yaml_event_t event;
        if (yaml_parser_parse(&parser, &event) == 0) return SyntaxError(parser, bytes, feeder.TextEncoding());
        EventGuard eventGuard{&event};
        bool ok = true;
        switch (event.type) {
            case YAML_STREAM_END_EVENT:
            case YAML_DOCUMENT_END_EVENT:
                // Only the first document is read; nothing after it is parsed.
                return walker.Finish();
            case YAML_SCALAR_EVENT: ok = walker.Scalar(event); break;
            case YAML_ALIAS_EVENT: ok = walker.Alias(event); break;
            case YAML_SEQUENCE_START_EVENT: ok = walker.Start(event, NodeKind::Sequence); break;
            case YAML_MAPPING_START_EVENT: ok = walker.Start(event, NodeKind::Mapping); break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: walker.End(); break;
            default: break;
        }
        if (!ok) return Error(walker.error());
    }
}

}  // namespace util::yaml
