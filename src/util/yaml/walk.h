// The walk, the reader's stage between libyaml and the decoder (the pipeline:
// decode.h): one pass over libyaml's events for the first document of a byte
// string, handing its nodes to a sink in document order, an alias as the node
// it stands for; nothing is built. The budgets below bound what hostile input
// costs. Only the decoder uses it; nothing else in the program sees libyaml.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/result.h"
#include "util/yaml/input_ref.h"

namespace util::yaml {

enum class NodeKind : std::uint8_t { Scalar, Mapping, Sequence };

// One node as the walk hands it over. The views are valid during the call.
struct NodeView {
    NodeKind Kind = NodeKind::Scalar;
    bool Plain = false;          // a scalar written without quotes or block indicator
    std::uint32_t Line = 0;      // where the node, or the alias standing for it, is written (from 1)
    std::string_view Tag = {};   // the explicit tag as libyaml gives it; empty when none
    std::string_view Text = {};  // a scalar's text, after unquoting and folding
    InputRef Input = {};         // where `Text` stands byte for byte in the input, if it does
};

// What the walk hands the nodes to. An alias comes as the node it stands for,
// with the alias's line; its content comes again each time.
class NodeSink {
public:
    // A node begins. For a collection, true asks for its children and then
    // End(); false skips them (an alias's content is then never gone over).
    virtual bool Begin(const NodeView& node) = 0;
    // The collection last begun and not yet ended (whose children were asked
    // for) ends.
    virtual void End() = 0;

protected:
    ~NodeSink() = default;
};

// Limits that keep hostile input from costing unbounded time or memory.
inline constexpr std::size_t kMaxDepth = 1000;  // nested collections
// Aliases may make the document, counted with every alias expanded, at most
// this many nodes, or four times the nodes written, whichever is more...
inline constexpr std::uint64_t kMinExpansionBudget = 1'000'000;
inline constexpr std::uint64_t kExpansionFactor = 4;
// ...and its scalars at most this many bytes of text, or four times the bytes
// of the input, whichever is more.
inline constexpr std::uint64_t kMinExpansionBytes = std::uint64_t{64} << 20;

// Walks the first document of `bytes` (UTF-8, UTF-8 with a byte-order mark,
// or UTF-16 with a byte-order mark in either order) into `sink`. Whatever
// follows the first document is not read. A syntax error, an undefined alias,
// nesting deeper than kMaxDepth or aliases past the expansion budget give an
// error "yaml: [line N: ]description"; the sink may have been handed part of
// the document by then, and must drop it. Input without a document hands
// over nothing.
Status WalkFirstDocument(std::string_view bytes, NodeSink& sink);

}  // namespace util::yaml
