// The first YAML document of a byte string as a compact node tree with line
// marks. Only the decoder uses it; nothing else in the program sees libyaml.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace util::yaml {

using NodeId = std::uint32_t;

enum class NodeKind : std::uint8_t { Scalar, Mapping, Sequence, Alias };

struct Node {
    NodeKind kind = NodeKind::Scalar;
    bool plain = false;           // scalar written without quotes or block indicator
    std::uint32_t line = 0;       // line where the node starts, counted from 1
    std::uint32_t tag = 0;        // explicit tag: index into Tree::tags; 0 when none
    std::size_t textOffset = 0;   // scalar: its text in Tree::texts
    std::size_t textLength = 0;
    std::size_t firstChild = 0;   // collection: its range in Tree::children;
    std::size_t childCount = 0;   //   a mapping holds key, value, key, value...
    NodeId target = 0;            // alias: the anchored node it stands for
};

struct Tree {
    std::vector<Node> nodes;
    std::vector<NodeId> children;
    std::string texts;
    std::vector<std::string> tags{std::string()};  // tags[0]: no tag
    bool hasRoot = false;  // false when the input holds no document
    NodeId root = 0;

    std::string_view Text(const Node& n) const { return {texts.data() + n.textOffset, n.textLength}; }
    // The node an alias stands for; any other node itself. An anchored node
    // is never an alias, so one step is enough.
    NodeId Resolve(NodeId id) const {
        return nodes[id].kind == NodeKind::Alias ? nodes[id].target : id;
    }
    NodeId Child(const Node& n, std::size_t i) const { return children[n.firstChild + i]; }
};

// Limits that keep hostile input from costing unbounded time or memory.
inline constexpr std::size_t kMaxDepth = 1000;  // nested collections
// Aliases may make the document, counted with every alias expanded, at most
// this many nodes, or four times the nodes written, whichever is more.
inline constexpr std::uint64_t kMinExpansionBudget = 1'000'000;
inline constexpr std::uint64_t kExpansionFactor = 4;

// Parses the first document of `bytes` (UTF-8, UTF-8 with a byte-order mark,
// or UTF-16 with a byte-order mark in either order). Whatever follows the
// first document is not read. A syntax error, an undefined alias, nesting
// deeper than kMaxDepth or aliases past the expansion budget give an error
// "yaml: [line N: ]description" and no tree.
Result<Tree> ParseFirstDocument(std::string_view bytes);

}  // namespace util::yaml
