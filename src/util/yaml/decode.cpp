#include "util/yaml/decode.h"

#include <exception>
#include <new>
#include <unordered_map>

#include "util/quote.h"
#include "util/yaml/scalar.h"
#include "util/yaml/tree.h"

namespace util::yaml {

class Decoding {
public:
    explicit Decoding(const Tree& tree) : tree_(tree) {}

    const Tree& tree() const { return tree_; }
    const Node& At(NodeId id) const { return tree_.nodes[id]; }

    bool IsNull(NodeId id) const {
        const Node& n = At(tree_.Resolve(id));
        if (n.kind != NodeKind::Scalar) return false;
        if (n.tag != 0) return tree_.tags[n.tag] == "tag:yaml.org,2002:null";
        return n.plain && ResolvePlainTag(tree_.Text(n)) == "!!null";
    }

    // "!!map", "!!int"... or an explicit tag as written.
    std::string TagOf(NodeId id) const {
        const Node& n = At(tree_.Resolve(id));
        if (n.tag != 0 && tree_.tags[n.tag] != "!") return ShortTag(tree_.tags[n.tag]);
        switch (n.kind) {
            case NodeKind::Mapping: return "!!map";
            case NodeKind::Sequence: return "!!seq";
            default: break;
        }
        if (n.plain && n.tag == 0) return std::string(ResolvePlainTag(tree_.Text(n)));
        return "!!str";
    }

    // The problem for a node that cannot go into a target of type `into`; the
    // line is where the node (or the alias standing for it) is written.
    void WrongShape(NodeId id, std::string_view into) {
        const Node& n = At(tree_.Resolve(id));
        std::string text = LineText(At(id).line) + "cannot unmarshal " + TagOf(id);
        if (n.kind == NodeKind::Scalar) text += ValueExcerpt(tree_.Text(n));
        text += " into ";
        text += into;
        AddProblem(std::move(text));
    }

    // Checks the keys of a mapping before it is decoded: one problem for each
    // pair of scalar keys of the same kind (null or not) with the same text.
    // True when there is no such pair.
    bool NoDuplicateKeys(const Node& mapping) {
        const std::size_t pairs = mapping.childCount / 2;
        if (pairs < 2) return true;
        struct Chain {
            std::size_t first;
            std::size_t last;
        };
        // One table per kind; `next` links each key to its next occurrence.
        std::unordered_map<std::string_view, Chain> seen[2];
        seen[0].reserve(pairs);
        constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        std::vector<std::size_t> next(pairs, kNone);
        bool unique = true;
        for (std::size_t j = 0; j < pairs; ++j) {
            const NodeId keyId = tree_.Child(mapping, 2 * j);
            const Node& key = At(tree_.Resolve(keyId));
            if (key.kind != NodeKind::Scalar) continue;
            auto& table = seen[IsNull(keyId) ? 1 : 0];
            const auto [it, inserted] = table.try_emplace(tree_.Text(key), Chain{j, j});
            if (inserted) continue;
            unique = false;
            for (std::size_t i = it->second.first; i != kNone; i = next[i]) {
                if (problems_.size() >= kMaxProblems) {  // keeps a key written n times from costing n*n
                    truncated_ = true;
                    break;
                }
                AddProblem(LineText(At(keyId).line) + "mapping key " + Quote(tree_.Text(key)) +
                           " already defined at line " + std::to_string(At(tree_.Child(mapping, 2 * i)).line));
            }
            next[it->second.last] = j;
            it->second.last = j;
        }
        return unique;
    }

    void AddProblem(std::string text) {
        if (problems_.size() < kMaxProblems) {
            problems_.push_back(std::move(text));
        } else {
            truncated_ = true;
        }
    }

    Status Finish() const {
        if (problems_.empty()) return {};
        std::string text = "yaml: unmarshal errors:";
        for (const std::string& p : problems_) {
            text += "\n  ";
            text += p;
        }
        if (truncated_) text += "\n  too many problems; the rest are not listed";
        return Error(std::move(text));
    }

private:
    static std::string LineText(std::uint32_t line) { return "line " + std::to_string(line) + ": "; }

    const Tree& tree_;
    std::vector<std::string> problems_;
    bool truncated_ = false;
};

namespace {

bool FillText(Decoding& d, NodeId id, std::string& out) {
    const Node& n = d.At(d.tree().Resolve(id));
    if (n.kind != NodeKind::Scalar) {
        d.WrongShape(id, kTextTypeName);
        return false;
    }
    if (!d.IsNull(id)) out.assign(d.tree().Text(n));
    return true;
}

// A map whose values are decoded by `fillValue` into fresh values.
template <class Value>
bool FillMap(Decoding& d, NodeId id, std::string_view typeName, std::map<std::string, Value>& out,
             bool (*fillValue)(Decoding&, NodeId, Value&)) {
    const Tree& tree = d.tree();
    const Node& n = d.At(tree.Resolve(id));
    if (n.kind == NodeKind::Scalar && d.IsNull(id)) {
        out.clear();
        return true;
    }
    if (n.kind != NodeKind::Mapping) {
        d.WrongShape(id, typeName);
        return false;
    }
    if (!d.NoDuplicateKeys(n)) return false;
    for (std::size_t i = 0; i + 1 < n.childCount; i += 2) {
        const NodeId keyId = tree.Child(n, i);
        const Node& key = d.At(tree.Resolve(keyId));
        if (key.kind != NodeKind::Scalar) {
            d.WrongShape(keyId, kTextTypeName);
            continue;
        }
        if (d.IsNull(keyId)) continue;
        Value value{};
        if (fillValue(d, tree.Child(n, i + 1), value)) {
            out.insert_or_assign(std::string(tree.Text(key)), std::move(value));
        }
    }
    return true;
}

bool FillTextMap(Decoding& d, NodeId id, TextMap& out) {
    return FillMap<std::string>(d, id, kTextMapTypeName, out, &FillText);
}

bool FillTextMapMap(Decoding& d, NodeId id, TextMapMap& out) {
    return FillMap<TextMap>(d, id, kTextMapMapTypeName, out, &FillTextMap);
}

}  // namespace

Target Text(std::string& out) {
    return Target(std::string(kTextTypeName), [&out](Decoding& d, NodeId id) { return FillText(d, id, out); });
}

Target Map(TextMap& out) {
    return Target(std::string(kTextMapTypeName), [&out](Decoding& d, NodeId id) { return FillTextMap(d, id, out); });
}

Target Map(TextMapMap& out) {
    return Target(std::string(kTextMapMapTypeName),
                  [&out](Decoding& d, NodeId id) { return FillTextMapMap(d, id, out); });
}

Target Record(std::string typeName, std::vector<Field> fields) {
    return Target(typeName, [typeName, fields = std::move(fields)](Decoding& d, NodeId id) {
        const Tree& tree = d.tree();
        const Node& n = d.At(tree.Resolve(id));
        if (n.kind == NodeKind::Scalar && d.IsNull(id)) return true;
        if (n.kind != NodeKind::Mapping) {
            d.WrongShape(id, typeName);
            return false;
        }
        if (!d.NoDuplicateKeys(n)) return false;
        for (std::size_t i = 0; i + 1 < n.childCount; i += 2) {
            const NodeId keyId = tree.Child(n, i);
            const Node& key = d.At(tree.Resolve(keyId));
            if (key.kind != NodeKind::Scalar || d.IsNull(keyId)) continue;
            const std::string_view name = tree.Text(key);
            for (const Field& f : fields) {
                if (f.key == name) {
                    f.target.FillFrom(d, tree.Child(n, i + 1));
                    break;
                }
            }
        }
        return true;
    });
}

Status Decode(std::string_view bytes, const Target& root) {
    try {
        Result<Tree> tree = ParseFirstDocument(bytes);
        if (!tree) return tree.takeError();
        if (!tree->hasRoot) return {};
        Decoding decoding(*tree);
        root.FillFrom(decoding, tree->root);
        return decoding.Finish();
    } catch (const std::bad_alloc&) {
        return Error("yaml: out of memory");
    } catch (const std::exception& e) {
        return Error(std::string("yaml: ") + e.what());
    }
}

}  // namespace util::yaml
