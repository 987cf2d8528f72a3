// The decoder: the nodes of the walk (tree.h) against the tree of targets,
// one frame per mapping being decoded. What a mapping decodes is held back
// (as operations on the targets, or staged in a TextMapMap) until the end of
// the document, so that a duplicate key found late in a mapping, or a syntax
// error anywhere, can take it back.
#include "util/yaml/decode.h"

#include <exception>
#include <new>

#include "util/quote.h"
#include "util/yaml/key_set.h"
#include "util/yaml/problems.h"
#include "util/yaml/scalar.h"
#include "util/yaml/tree.h"

namespace util::yaml {

struct Target::Impl {
    enum class Kind { Text, TextMap, Tables, Record };
    Kind kind = Kind::Text;
    std::string typeName;  // in wrong-shape problems
    std::string* text = nullptr;
    TextMap* textMap = nullptr;
    TextMapMap* tables = nullptr;
    std::vector<Field> fields;
};

namespace {

using Kind = Target::Impl::Kind;

std::string LineText(std::uint32_t line) { return "line " + std::to_string(line) + ": "; }

inline bool IsNull(const NodeView& n) {
    if (n.kind != NodeKind::Scalar) return false;
    if (!n.tag.empty()) return n.tag == "tag:yaml.org,2002:null";
    return n.plain && IsNullWord(n.text);
}

// "!!map", "!!int"... or an explicit tag as written.
std::string TagOf(const NodeView& n) {
    if (!n.tag.empty() && n.tag != "!") {
        std::string tag = ShortTag(QuotedPart(n.tag));
        if (n.tag.size() > kMaxQuotedBytes) tag += kCutMark;
        return tag;
    }
    switch (n.kind) {
        case NodeKind::Mapping: return "!!map";
        case NodeKind::Sequence: return "!!seq";
        default: break;
    }
    if (n.plain && n.tag.empty()) return std::string(ResolvePlainTag(n.text));
    return "!!str";
}

std::string QuotedKey(std::string_view text) {
    const std::string_view part = QuotedPart(text);
    std::string quoted = Quote(part);
    if (part.size() != text.size()) quoted += kCutMark;
    return quoted;
}

class Decoder final : public NodeSink {
public:
    Decoder(const Target::Impl& root, std::string_view input, std::shared_ptr<const std::string> owner)
        : root_(&root), owner_(std::move(owner)), keys_(input) {}

    bool Begin(const NodeView& node) override {
        if (frames_.empty()) return Fill(Slot{SlotKind::Target, root_, 0}, node);
        Frame& frame = frames_.back();
        frame.atKey = !frame.atKey;
        if (frame.atKey) {
            OnKey(frame, node);
            return false;  // a collection as key is never gone into
        }
        return Fill(frame.next, node);
    }

    void End() override {
        const Frame& frame = frames_.back();
        if (keys_.FindDuplicates()) {
            // Not decoded after all: what it gave is taken back, and each
            // pair of duplicate keys is a problem instead.
            TakeBack(frame);
            keys_.ReportDuplicates([this](std::uint32_t later, std::uint32_t earlier) {
                if (problems_.Full()) return false;
                problems_.Add(LineText(keys_.Line(later)) + "mapping key " + QuotedKey(keys_.Text(later)) +
                              " already defined at line " + std::to_string(keys_.Line(earlier)));
                return true;
            });
        } else if (frame.kind == FrameKind::Tables) {
            AddOp(OpKind::PublishTables, frame.target, frame.stageMark.tables, frame.target->tables->StagedTables(),
                  frame.touched);
        }
        frames_.pop_back();
        keys_.Close();
    }

    // The document was read: the held-back results go into their targets.
    void Apply() {
        for (const Op& op : ops_) {
            const Target::Impl& t = *op.target;
            switch (op.kind) {
                case OpKind::SetText: t.text->assign(OpText(op.a, op.b)); break;
                case OpKind::ClearTextMap: t.textMap->clear(); break;
                case OpKind::PutTextMap:
                    t.textMap->insert_or_assign(std::string(OpText(op.a, op.b)), std::string(OpText(op.c, op.d)));
                    break;
                case OpKind::HideTables: t.tables->HideAll(); break;
                case OpKind::PublishTables:
                    t.tables->Publish(op.a, op.b);
                    touched_[op.c].published = true;
                    break;
            }
        }
        // What was staged and not published (a mapping with a duplicate
        // key inside a record) is dropped when nothing else was published.
        for (const Touched& touched : touched_) {
            if (!touched.published) touched.tables->TakeBack(touched.start);
        }
    }

    // The document was refused: what was staged goes.
    void Discard() {
        for (const Touched& touched : touched_) touched.tables->TakeBack(touched.start);
    }

    Status Problems() const { return problems_.Finish(); }

private:
    enum class FrameKind : std::uint8_t { Record, TextMap, Tables, Table };
    enum class SlotKind : std::uint8_t { Skip, Target, TextMapValue, Table, TableValue };
    enum class OpKind : std::uint8_t { SetText, ClearTextMap, PutTextMap, HideTables, PublishTables };

    // Where the next node goes: a target, or the value of a map's entry
    // whose key is `key` in keys_.
    struct Slot {
        SlotKind kind = SlotKind::Skip;
        const Target::Impl* target = nullptr;
        std::uint32_t key = 0;
    };

    struct Frame {
        FrameKind kind;
        const Target::Impl* target;
        std::size_t opsMark;
        std::size_t opTextsMark;
        std::size_t problemsMark;
        TextMapMap::Mark stageMark;  // Tables, Table: staged before the mapping (a table: before its name)
        std::size_t touched;         // Tables, Table: the entry in touched_
        bool refersToInput;          //   and whether its map takes input offsets
        bool atKey = false;          // the last node handed over was a key
        Slot next;                   // where the value of that key goes
    };

    // An operation on a target, held back until the document is complete.
    // Texts are in opTexts_ (offset and size in a, b and c, d); a
    // PublishTables gives the staged range in a, b and its touched_ entry in c.
    struct Op {
        OpKind kind;
        const Target::Impl* target;
        std::size_t a = 0, b = 0, c = 0, d = 0;
    };

    struct Touched {  // a TextMapMap staged into by this Decode
        TextMapMap* tables;
        TextMapMap::Mark start;
        bool refersToInput;  // texts in the input are given by offset
        bool published = false;
    };

    // A key of the innermost mapping: where its value goes. (The duplicate-key
    // rule is applied when the mapping ends.)
    void OnKey(Frame& frame, const NodeView& key) {
        frame.next = Slot{};
        if (key.kind != NodeKind::Scalar) {
            if (frame.kind != FrameKind::Record) WrongShape(key, kTextTypeName);
            return;
        }
        const bool null = IsNull(key);
        const std::uint32_t id = keys_.Add(key, null);
        if (null) return;
        switch (frame.kind) {
            case FrameKind::Record:
                for (const Field& field : frame.target->fields) {
                    if (field.key == key.text) {
                        frame.next = Slot{SlotKind::Target, &field.target.impl(), 0};
                        break;
                    }
                }
                break;
            case FrameKind::TextMap: frame.next = Slot{SlotKind::TextMapValue, frame.target, id}; break;
            case FrameKind::Tables: frame.next = Slot{SlotKind::Table, frame.target, id}; break;
            case FrameKind::Table: frame.next = Slot{SlotKind::TableValue, frame.target, id}; break;
        }
    }

    // Decodes a node into its slot; true when its children are wanted.
    bool Fill(const Slot& slot, const NodeView& node) {
        switch (slot.kind) {
            case SlotKind::Skip:
                return false;
            case SlotKind::Target:
                return FillTarget(*slot.target, node);
            case SlotKind::TextMapValue:
                if (node.kind != NodeKind::Scalar) return WrongShape(node, kTextTypeName);
                AddTextOp(OpKind::PutTextMap, slot.target, keys_.Text(slot.key),
                          IsNull(node) ? std::string_view() : node.text);
                return false;
            case SlotKind::Table: {
                const bool null = IsNull(node);
                if (!null && node.kind != NodeKind::Mapping) return WrongShape(node, kTextMapTypeName);
                const Frame& frame = frames_.back();
                TextMapMap& tables = *slot.target->tables;
                const TextMapMap::Mark mark = tables.Staged();
                tables.StageTable(keys_.Text(slot.key), InInput(frame, keys_.InputOffset(slot.key)));
                if (null) return false;  // a table with no entries
                PushFrame(FrameKind::Table, slot.target, mark, frame.touched);
                return true;
            }
            case SlotKind::TableValue: {
                if (node.kind != NodeKind::Scalar) return WrongShape(node, kTextTypeName);
                const Frame& frame = frames_.back();
                const bool null = IsNull(node);
                slot.target->tables->StageEntry(keys_.Text(slot.key), InInput(frame, keys_.InputOffset(slot.key)),
                                                null ? std::string_view() : node.text,
                                                null ? std::string_view::npos : InInput(frame, node.inputOffset));
                return false;
            }
        }
        return false;
    }

    bool FillTarget(const Target::Impl& target, const NodeView& node) {
        const bool null = IsNull(node);
        switch (target.kind) {
            case Kind::Text:
                if (node.kind != NodeKind::Scalar) return WrongShape(node, target.typeName);
                if (!null) AddTextOp(OpKind::SetText, &target, node.text);
                return false;
            case Kind::TextMap:
                if (null) {
                    AddOp(OpKind::ClearTextMap, &target);
                    return false;
                }
                if (node.kind != NodeKind::Mapping) return WrongShape(node, target.typeName);
                PushFrame(FrameKind::TextMap, &target, {}, 0);
                return true;
            case Kind::Tables: {
                if (null) {
                    AddOp(OpKind::HideTables, &target);
                    return false;
                }
                if (node.kind != NodeKind::Mapping) return WrongShape(node, target.typeName);
                const std::size_t touched = Touch(*target.tables);
                PushFrame(FrameKind::Tables, &target, target.tables->Staged(), touched);
                return true;
            }
            case Kind::Record:
                if (null) return false;
                if (node.kind != NodeKind::Mapping) return WrongShape(node, target.typeName);
                PushFrame(FrameKind::Record, &target, {}, 0);
                return true;
        }
        return false;
    }

    // The problem for a node that cannot go into a target of type `into`.
    // Always false: the node's children are not wanted.
    bool WrongShape(const NodeView& node, std::string_view into) {
        if (problems_.Full()) {
            problems_.Add({});
            return false;
        }
        std::string text = LineText(node.line) + "cannot unmarshal " + TagOf(node);
        if (node.kind == NodeKind::Scalar) text += ValueExcerpt(node.text);
        text += " into ";
        text += into;
        problems_.Add(text);
        return false;
    }

    void PushFrame(FrameKind kind, const Target::Impl* target, TextMapMap::Mark stageMark, std::size_t touched) {
        frames_.push_back(
            Frame{kind, target, ops_.size(), opTexts_.size(), problems_.Mark(), stageMark, touched,
                  touched < touched_.size() && touched_[touched].refersToInput, false, {}});
        keys_.Open();
    }

    // Takes back what the mapping of `frame` gave: operations, problems and
    // staged tables.
    void TakeBack(const Frame& frame) {
        ops_.resize(frame.opsMark);
        opTexts_.resize(frame.opTextsMark);
        problems_.TakeBack(frame.problemsMark);
        if (frame.kind == FrameKind::Tables || frame.kind == FrameKind::Table) {
            frame.target->tables->TakeBack(frame.stageMark);
        }
    }

    void AddOp(OpKind kind, const Target::Impl* target, std::size_t a = 0, std::size_t b = 0, std::size_t c = 0) {
        ops_.push_back(Op{kind, target, a, b, c});
    }

    void AddTextOp(OpKind kind, const Target::Impl* target, std::string_view text, std::string_view second = {}) {
        Op op{kind, target};
        op.a = opTexts_.size();
        op.b = text.size();
        opTexts_.append(text);
        op.c = opTexts_.size();
        op.d = second.size();
        opTexts_.append(second);
        ops_.push_back(op);
    }

    std::string_view OpText(std::size_t at, std::size_t size) const {
        return std::string_view(opTexts_).substr(at, size);
    }

    // The entry in touched_ for a TextMapMap, made on first use.
    std::size_t Touch(TextMapMap& tables) {
        for (std::size_t i = 0; i < touched_.size(); ++i) {
            if (touched_[i].tables == &tables) return i;
        }
        touched_.push_back(Touched{&tables, tables.Staged(), tables.KeepInput(owner_)});
        return touched_.size() - 1;
    }

    // An input offset as the TextMapMap of a Tables or Table frame takes it.
    static std::size_t InInput(const Frame& frame, std::size_t offset) {
        return frame.refersToInput && offset != kNotInInput ? offset : std::string_view::npos;
    }

    const Target::Impl* root_;
    std::shared_ptr<const std::string> owner_;
    std::vector<Frame> frames_;
    KeySet keys_;
    ProblemList problems_;
    std::vector<Op> ops_;
    std::string opTexts_;
    std::vector<Touched> touched_;
};

Target::Impl NewImpl(Kind kind, std::string typeName) {
    Target::Impl impl;
    impl.kind = kind;
    impl.typeName = std::move(typeName);
    return impl;
}

Target MakeTarget(Target::Impl impl) { return Target(std::make_shared<const Target::Impl>(std::move(impl))); }

Status DecodeInto(std::string_view bytes, std::shared_ptr<const std::string> owner, const Target& root) {
    try {
        Decoder decoder(root.impl(), bytes, std::move(owner));
        if (Status walked = WalkFirstDocument(bytes, decoder); !walked) {
            decoder.Discard();
            return walked;
        }
        decoder.Apply();
        return decoder.Problems();
    } catch (const std::bad_alloc&) {
        return Error("yaml: out of memory");
    } catch (const std::exception& e) {
        return Error(std::string("yaml: ") + e.what());
    }
}

}  // namespace

Target Text(std::string& out) {
    Target::Impl impl = NewImpl(Kind::Text, std::string(kTextTypeName));
    impl.text = &out;
    return MakeTarget(std::move(impl));
}

Target Map(TextMap& out) {
    Target::Impl impl = NewImpl(Kind::TextMap, std::string(kTextMapTypeName));
    impl.textMap = &out;
    return MakeTarget(std::move(impl));
}

Target Map(TextMapMap& out) {
    Target::Impl impl = NewImpl(Kind::Tables, std::string(kTextMapMapTypeName));
    impl.tables = &out;
    return MakeTarget(std::move(impl));
}

Target Record(std::string typeName, std::vector<Field> fields) {
    Target::Impl impl = NewImpl(Kind::Record, std::move(typeName));
    impl.fields = std::move(fields);
    return MakeTarget(std::move(impl));
}

Status Decode(std::string_view bytes, const Target& root) { return DecodeInto(bytes, nullptr, root); }

Status Decode(std::shared_ptr<const std::string> bytes, const Target& root) {
    if (!bytes) return DecodeInto({}, nullptr, root);
    const std::string_view view = *bytes;
    return DecodeInto(view, std::move(bytes), root);
}

}  // namespace util::yaml
