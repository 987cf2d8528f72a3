// Part of the walk (walk.h): anchored nodes, kept for their aliases. The walk
// records the nodes of an
// anchored node (and of everything inside it) as compact records, and hands
// them over again for each alias, without copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/yaml/walk.h"

namespace util::yaml {

class AnchorStore {
public:
    // `input`: the bytes being walked, which the views' input offsets name.
    explicit AnchorStore(std::string_view input) : input_(input) {}

    // Recording, in document order. Offset() is where the next record goes.
    std::size_t Offset() const { return records_.size(); }
    void AddScalar(const NodeView& node);
    void AddStart(const NodeView& node);
    void AddEnd();
    void AddAlias(std::uint32_t line, std::uint32_t anchored);

    // The node recorded from `offset` on, now complete, gets an anchor's
    // name: `nodes` and `bytes` are its size with its aliases expanded. A
    // later anchor of the same name replaces the earlier one.
    void Name(std::string_view name, std::size_t offset, std::uint64_t nodes, std::uint64_t bytes);

    struct Anchored {
        std::size_t Offset;   // its first record
        std::uint64_t Nodes;  // nodes, aliases expanded
        std::uint64_t Bytes;  // bytes of scalar text, aliases expanded
    };
    // The node a name stands for now, or false.
    bool Find(std::string_view name, std::uint32_t& id) const;
    const Anchored& At(std::uint32_t id) const { return anchored_[id]; }

    // Hands the anchored node to `sink` as the alias written at `line` would
    // stand for it, asking the sink at each collection whether to go in.
    void Replay(std::uint32_t id, std::uint32_t line, NodeSink& sink) const;

private:
    enum class Kind : std::uint8_t { Scalar, Mapping, Sequence, End, Alias };
    struct Record {
        AnchorStore::Kind Kind;
        NodeView View;
        std::uint32_t Anchored = 0;  // Alias: the node it stands for
        std::size_t Next = 0;        // offset of the record after it
    };
    void AddHeader(Kind kind, const NodeView& node);
    Record Read(std::size_t at) const;
    // Offset past the end of the collection whose children start at `at`.
    std::size_t SkipChildren(std::size_t at) const;

    std::string_view input_;
    std::string records_;
    std::string texts_;  // scalars' texts that do not stand in the input
    std::vector<Anchored> anchored_;
    std::unordered_map<std::string, std::uint32_t> names_;
};

}  // namespace util::yaml
