#include "util/yaml/anchors.h"

namespace util::yaml {
namespace {

// A record: one header byte, then for all but End the line, the tag (length
// and bytes) when there is one, and for a scalar its length and either its
// input offset or its bytes; for an alias the anchored node's number.
// Numbers are written seven bits at a time, low bits first.
constexpr unsigned kKindBits = 0x07;
constexpr unsigned kPlain = 0x08;
constexpr unsigned kTagged = 0x10;
constexpr unsigned kInInput = 0x20;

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

void AnchorStore::AddHeader(Kind kind, const NodeView& node, bool inInput) {
    unsigned header = static_cast<unsigned>(kind);
    if (node.plain) header |= kPlain;
    if (!node.tag.empty()) header |= kTagged;
    if (inInput) header |= kInInput;
    records_ += static_cast<char>(header);
    PutNumber(records_, node.line);
    if (!node.tag.empty()) {
        PutNumber(records_, node.tag.size());
        records_.append(node.tag);
    }
}

void AnchorStore::AddScalar(const NodeView& node) {
    const bool inInput = node.inputOffset != kNotInInput;
    AddHeader(Kind::Scalar, node, inInput);
    PutNumber(records_, node.text.size());
    if (inInput) {
        PutNumber(records_, node.inputOffset);
    } else {
        records_.append(node.text);
    }
}

void AnchorStore::AddStart(const NodeView& node) {
    AddHeader(node.kind == NodeKind::Mapping ? Kind::Mapping : Kind::Sequence, node, false);
}

void AnchorStore::AddEnd() { records_ += static_cast<char>(Kind::End); }

void AnchorStore::AddAlias(std::uint32_t line, std::uint32_t anchored) {
    NodeView node;
    node.line = line;
    AddHeader(Kind::Alias, node, false);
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
    r.kind = static_cast<Kind>(header & kKindBits);
    if (r.kind != Kind::End) {
        r.view.kind = r.kind == Kind::Mapping ? NodeKind::Mapping
                      : r.kind == Kind::Sequence ? NodeKind::Sequence
                                                 : NodeKind::Scalar;
        r.view.plain = (header & kPlain) != 0;
        r.view.line = static_cast<std::uint32_t>(GetNumber(in, at));
        if ((header & kTagged) != 0) {
            const auto length = static_cast<std::size_t>(GetNumber(in, at));
            r.view.tag = in.substr(at, length);
            at += length;
        }
        if (r.kind == Kind::Scalar) {
            const auto length = static_cast<std::size_t>(GetNumber(in, at));
            if ((header & kInInput) != 0) {
                r.view.inputOffset = static_cast<std::size_t>(GetNumber(in, at));
                r.view.text = input_.substr(r.view.inputOffset, length);
            } else {
                r.view.text = in.substr(at, length);
                at += length;
            }
        } else if (r.kind == Kind::Alias) {
            r.anchored = static_cast<std::uint32_t>(GetNumber(in, at));
        }
    }
    r.next = at;
    return r;
}

std::size_t AnchorStore::SkipChildren(std::size_t at) const {
    for (std::size_t depth = 1; depth != 0;) {
        const Record r = Read(at);
        at = r.next;
        if (r.kind == Kind::Mapping || r.kind == Kind::Sequence) ++depth;
        if (r.kind == Kind::End) --depth;
    }
    return at;
}

void AnchorStore::Replay(std::uint32_t id, std::uint32_t line, NodeSink& sink) const {
    // One entry per anchored node being gone over (an alias inside one goes
    // over another): where it goes on, and how many of its collections are open.
    struct Open {
        std::size_t at;
        std::size_t depth;
    };
    std::vector<Open> open;
    // Begins an anchored node as written at `line`; true when its children follow.
    const auto begin = [&](std::uint32_t anchored, std::uint32_t aliasLine) {
        Record r = Read(anchored_[anchored].offset);
        r.view.line = aliasLine;
        if (sink.Begin(r.view) && r.kind != Kind::Scalar) open.push_back({r.next, 1});
    };
    begin(id, line);
    while (!open.empty()) {
        const Record r = Read(open.back().at);
        open.back().at = r.next;
        switch (r.kind) {
            case Kind::Scalar:
                sink.Begin(r.view);
                break;
            case Kind::Mapping:
            case Kind::Sequence:
                if (sink.Begin(r.view)) {
                    ++open.back().depth;
                } else {
                    open.back().at = SkipChildren(r.next);
                }
                break;
            case Kind::End:
                sink.End();
                if (--open.back().depth == 0) open.pop_back();
                break;
            case Kind::Alias:
                begin(r.anchored, r.view.line);
                break;
        }
    }
}

}  // namespace util::yaml
