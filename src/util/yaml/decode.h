// The YAML reader: decodes the first document of a byte string into records,
// texts and maps of texts, declared as a small tree of targets:
//
//   Decode(bytes, Record("Config", {{"log", Record("Log", {{"file", Text(c.Log.File)}})},
//                                   {"dsn", Text(c.Dsn)}}));
//
// Every failure comes back as the returned Status; nothing is thrown.
//
// The pipeline, one stage per file (only walk.cpp includes libyaml):
//
//   bytes               the whole input, as the caller read it
//     |  feeder.h       LineFeeder: hands libyaml the bytes a line at a time,
//     |                 so that nothing past the first document is looked at,
//     |                 and finds where a text stands in the input (InputRef,
//     |                 input_ref.h), so that it need not be copied
//   libyaml's events    scalar, alias, start and end of a mapping or sequence
//     |  walk.h         WalkFirstDocument: the nodes of the first document in
//     |                 order, an alias as the node it stands for (anchors.h),
//     |                 within the budgets on depth and alias expansion
//   nodes (NodeView)    handed one by one to a NodeSink
//     |  decode.cpp     the decoder: one frame per mapping being decoded, its
//     |                 keys matched to targets (duplicate keys: key_set.h,
//     |                 problems: problems.h, null and tag rules: scalar.h);
//     |                 what it decodes is held back until the document ends,
//     |                 and a mapping with a duplicate key taken back to the
//     |                 checkpoint of its frame (the top of decode.cpp)
//   targets             Text, Record and Map below (Map fills a TextMapMap,
//                       text_map_map.h); filled once the whole document is read
//
// Reading rules:
// - Only the first document is read. A UTF-8 byte-order mark is skipped; a
//   UTF-16 byte-order mark (either order) makes the input UTF-16.
// - Any scalar that is not null gives its text as written (after YAML's
//   unquoting and folding). Null: a plain empty value, ~, null, Null, NULL,
//   or any scalar tagged !!null. A null leaves a text or a record unchanged
//   and empties a map.
// - Record keys are read as text and compared byte for byte; keys that match
//   no field, null keys and keys that are collections are skipped silently.
//   In a map, null keys drop their entry; a collection as key is a problem.
// - A map entry whose value cannot be decoded (wrong shape, duplicate keys
//   inside it) is left out; other entries are added, replacing an entry of
//   the same key.
// - Wrong shapes (a collection where a text is expected, a scalar or a
//   sequence where a record or map is expected) are problems
//   "line %d: cannot unmarshal <tag>[ `<value>`] into <type>"; the target
//   keeps its value and decoding goes on.
// - Before a mapping is decoded its keys are checked: two scalar keys of the
//   same kind (both null, or both not null, whatever their tag or quoting)
//   with the same text are a problem "line %d: mapping key \"k\" already
//   defined at line %d", one per pair; such a mapping is not decoded at all.
// - Problems are collected in order into one error "yaml: unmarshal errors:"
//   with "\n  " before each; past kMaxProblems, or kMaxProblemBytes of text,
//   the rest are not listed. Keys and tags longer than kMaxQuotedBytes are
//   cut there in problem texts (scalar.h).
// - Explicit tags do not change how a node decodes (apart from !!null); they
//   appear as written in problem texts. Anchors and aliases are followed; an
//   anchor names its node once that node is complete. Merge keys ("<<") are
//   ordinary keys. Syntax errors ("yaml: line N: ...") and refused input
//   (deep nesting, alias expansion past the budget: walk.h; more than the
//   stores hold: Bounds below) decode nothing.
// - Decoding is one pass over the document: nothing reaches the targets
//   until the whole first document has been read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/yaml/text_map_map.h"

namespace util::yaml {

// The target type names used in wrong-shape problems.
inline constexpr std::string_view kTextTypeName = "string";
inline constexpr std::string_view kTextMapTypeName = "map[string]string";
inline constexpr std::string_view kTextMapMapTypeName = "map[string]map[string]string";

inline constexpr std::size_t kMaxProblems = 1000;
inline constexpr std::size_t kMaxProblemBytes = std::size_t{256} << 10;

// What the reader's stores can hold, as they number keys and sizes in 32
// bits: the keys of the mappings open at once (the key set), and the bytes of
// one key or of one text kept in a TextMapMap. A document that needs more is
// refused whole, "yaml: mapping too large" or "yaml: text too long". Tests
// give smaller bounds; larger ones than these defaults are not allowed.
struct Bounds {
    std::size_t Keys = 0xFFFFFFFE;
    std::size_t TextBytes = TextMapMap::kMaxSize;
};

// Something the reader fills from one node.
class Target {
public:
    struct Impl;  // what the reader needs to know of it (decode.cpp)
    explicit Target(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    const Impl& Get() const { return *impl_; }

private:
    std::shared_ptr<const Impl> impl_;
};

struct Field {
    std::string Key;  // the YAML key, compared byte for byte
    yaml::Target Target;
};

// A text; collections are wrong shapes.
Target Text(std::string& out);
// Text to (text to text); entries are added to `out`.
Target Map(TextMapMap& out);
// A mapping whose keys select fields; `typeName` names it in problems.
Target Record(std::string typeName, std::vector<Field> fields);

// Decodes the first document of `bytes` into `root` (within `bounds`: tests
// give smaller ones). Whatever was decoded stays in the targets also when an
// error is returned.
Status Decode(std::string_view bytes, const Target& root, const Bounds& bounds = {});

// The same, for input that the targets may keep: a TextMapMap then refers to
// texts that stand as they are in `bytes` instead of copying them.
Status Decode(std::shared_ptr<const std::string> bytes, const Target& root);

}  // namespace util::yaml
