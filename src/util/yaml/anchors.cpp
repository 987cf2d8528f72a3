// The walk's anchored nodes (anchors.h): records written and read back.
#include "util/yaml/anchors.h"

namespace util::yaml {
namespace {

// A record: one header byte, then for all but End the line, the tag (length
// and bytes) when there is one, and for a scalar its length and the place of
// its text (TextPlace::Bits); for an alias the anchored node's number.
// Numbers are written seven bits at a time, low bits first.
constexpr unsigned kKindBits = 0x07;
constexpr unsigned kPlain = 0x08;
constexpr unsigned kTagged = 0x10;

void PutNumber(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

std::uint64_t GetNumber(std::string_view in, std::size_t& at) {
    std::uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(in[at++]);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if ((b & 0x80) == 0) return v;
    }
}

}  // namespace

void AnchorStore::AddHeader(Kind kind, const NodeView& node) {
    unsigned header = static_cast<unsigned>(kind);
    if (node.Plain) header |= kPlain;
    if (!node.Tag.empty()) header |= kTagged;
    records_ += static_cast<char>(header);
    PutNumber(records_, node.Line);
    if (!node.Tag.empty()) {
        PutNumber(records_, node.Tag.size());
        records_.append(node.Tag);
    }
}

void AnchorStore::AddScalar(const NodeView& node) {
    AddHeader(Kind::Scalar, node);
    PutNumber(records_, node.Text.size());
    PutNumber(records_, TextPlace::Keep(node.Text, node.Input, texts_).Bits());
}

void AnchorStore::AddStart(const NodeView& node) {
    AddHeader(node.Kind == NodeKind::Mapping ? Kind::Mapping : Kind::Sequence, node);
}

void AnchorStore::AddEnd() { records_ += static_cast<char>(Kind::End); }

void AnchorStore::AddAlias(std::uint32_t line, std::uint32_t anchored) {
    NodeView node;
    node.Line = line;
    AddHeader(Kind::Alias, node);
    PutNumber(records_, anchored);
}

void AnchorStore::Name(std::string_view name, std::size_t offset, std::uint64_t nodes, std::uint64_t bytes) {
    const auto id = static_cast<std::uint32_t>(anchored_.size());
    anchored_.push_back({offset, nodes, bytes});
    names_.insert_or_assign(std::string(name), id);
}

bool AnchorStore::Find(std::string_view name, std::uint32_t& id) const {
    const auto it = names_.find(std::string(name));
    if (it == names_.end()) return false;
    id = it->second;
    return true;
}

AnchorStore::Record AnchorStore::Read(std::size_t at) const {
    const std::string_view in = records_;
    const auto header = static_cast<unsigned char>(in[at++]);
    Record r;
    r.Kind = static_cast<Kind>(header & kKindBits);
    if (r.Kind != Kind::End) {
        r.View.Kind = r.Kind == Kind::Mapping    ? NodeKind::Mapping
                      : r.Kind == Kind::Sequence ? NodeKind::Sequence
                                                 : NodeKind::Scalar;
        r.View.Plain = (header & kPlain) != 0;
        r.View.Line = static_cast<std::uint32_t>(GetNumber(in, at));
        if ((header & kTagged) != 0) {
            const auto length = static_cast<std::size_t>(GetNumber(in, at));
            r.View.Tag = in.substr(at, length);
            at += length;
        }
        if (r.Kind == Kind::Scalar) {
            const auto length = static_cast<std::size_t>(GetNumber(in, at));
            const TextPlace place = TextPlace::FromBits(GetNumber(in, at));
            r.View.Text = place.View(input_, texts_, length);
            r.View.Input = place.Input();
        } else if (r.Kind == Kind::Alias) {
            r.Anchored = static_cast<std::uint32_t>(GetNumber(in, at));
        }
    }
    r.Next = at;
    return r;
}

std::size_t AnchorStore::SkipChildren(std::size_t at) const {
    for (std::size_t depth = 1; depth != 0;) {
        const Record r = Read(at);
        at = r.Next;
        if (r.Kind == Kind::Mapping || r.Kind == Kind::Sequence) ++depth;
        if (r.Kind == Kind::End) --depth;
    }
    return at;
}

void AnchorStore::Replay(std::uint32_t id, std::uint32_t line, NodeSink& sink) const {
    // One entry per anchored node being gone over (an alias inside one goes
    // over another): where it goes on, and how many of its collections are open.
    struct Replaying {
        std::size_t At;
        std::size_t Depth;
    };
    std::vector<Replaying> replaying;
    // Begins an anchored node as written at `line`; true when its children follow.
    const auto begin = [&](std::uint32_t anchored, std::uint32_t aliasLine) {
        Record r = Read(anchored_[anchored].Offset);
        r.View.Line = aliasLine;
        if (sink.Begin(r.View) && r.Kind != Kind::Scalar) replaying.push_back({.At = r.Next, .Depth = 1});
    };
    begin(id, line);
    while (!replaying.empty()) {
        const Record r = Read(replaying.back().At);
        replaying.back().At = r.Next;
        switch (r.Kind) {
            case Kind::Scalar: sink.Begin(r.View); break;
            case Kind::Mapping:
            case Kind::Sequence:
                if (sink.Begin(r.View)) {
                    ++replaying.back().Depth;
                } else {
                    replaying.back().At = SkipChildren(r.Next);
                }
                break;
            case Kind::End:
                sink.End();
                if (--replaying.back().Depth == 0) replaying.pop_back();
                break;
            case Kind::Alias: begin(r.Anchored, r.View.Line); break;
        }
    }
}

}  // namespace util::yaml
