// The decoder, the reader's last stage (the pipeline: decode.h): the nodes
// of the walk (walk.h) against the tree of targets, one frame per mapping
// being decoded.
//
// Nothing reaches a target before the whole document has been read, so that
// a duplicate key found late in a mapping, or a syntax error anywhere, can
// take back what a mapping gave. What it gives goes to three stores, each
// only ever added to at its end while the document is read:
//   ops_       operations held back: a text to set, a map to empty, a run of
//              staged tables to publish (Apply runs them in order at the end)
//   problems_  the problems met (problems.h)
//   a map      the tables and entries staged in a TextMapMap, which stay out
//              of sight until an operation publishes them
// A Checkpoint is where the three stood when a mapping began; TakeBack(it)
// puts them back there, undoing the mapping whole. That is all of the
// take-back: one checkpoint a frame, taken when its mapping begins, restored
// in End (a duplicate key) or in Discard (the document refused). Which keys
// are duplicates is the key set's (key_set.h).
//
// For example index.yml with an index named twice in table u:
//
//   line  input           what happens
//   1     TABLE_INDEX:    a Tables frame, checkpoint A: 0 operations,
//                         0 problems, the map at 0 tables staged
//   2       t:            checkpoint B (the map at 0 tables); table t
//                         staged; a Table frame
//   3         i: a        entry i=a staged in t; t ends, its keys distinct
//   4       u:            checkpoint C (the map at 1 table, 1 entry); table
//                         u staged; a Table frame
//   5         j: b        entry j=b staged in u
//   6         j: c        entry j=c staged in u; u ends with j twice:
//                         TakeBack(C) drops u and its two entries (and any
//                         problem met inside u), then the problem "line 6:
//                         mapping key "j" already defined at line 5"
//                         TABLE_INDEX ends, t and u distinct: the operation
//                         "publish the map's staged tables from A on"
//   The document ends: Apply publishes t, the map's one table. Had
//   TABLE_INDEX named t twice, TakeBack(A) would have dropped every staged
//   table; had the record around it a duplicate key, taking back the
//   record's checkpoint would drop the publish operation and the tables it
//   names.
#include "util/yaml/decode.h"

#include <variant>

#include "util/quote.h"
#include "util/yaml/key_set.h"
#include "util/yaml/problems.h"
#include "util/yaml/scalar.h"
#include "util/yaml/walk.h"

namespace util::yaml {

struct Target::Impl {
    enum class TargetKind { Text, Tables, Record };
    TargetKind Kind = TargetKind::Text;
    std::string TypeName;  // in wrong-shape problems
    std::string* Text = nullptr;
    TextMapMap* Tables = nullptr;
    std::vector<Field> Fields;
};

namespace {

using Kind = Target::Impl::TargetKind;

inline bool IsNull(const NodeView& n) {
    if (n.Kind != NodeKind::Scalar) return false;
    if (!n.Tag.empty()) return n.Tag == "tag:yaml.org,2002:null";
    return n.Plain && IsNullWord(n.Text);
}

// "!!map", "!!int"... or an explicit tag as written.
std::string TagOf(const NodeView& n) {
    if (!n.Tag.empty() && n.Tag != "!") return ShortTag(ShownText(n.Tag));
    switch (n.Kind) {
        case NodeKind::Mapping: return "!!map";
        case NodeKind::Sequence: return "!!seq";
        default: break;
    }
    if (n.Plain && n.Tag.empty()) return std::string(ResolvePlainTag(n.Text));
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
    Decoder(const Target::Impl& root, std::string_view input, std::shared_ptr<const std::string> owner,
            const Bounds& bounds)
        : root_(&root), owner_(std::move(owner)), bounds_(bounds), keys_(input, bounds) {}

    bool Begin(const NodeView& node) override {
        if (!refusal_.ok()) return false;  // refused: nothing more is decoded
        if (frames_.empty()) return Fill(Slot{.Kind = SlotKind::Target, .Target = root_}, node);
        Frame& frame = frames_.back();
        frame.AtKey = !frame.AtKey;
        if (frame.AtKey) {
            OnKey(frame, node);
            return false;  // a collection as key is never gone into
        }
        return Fill(frame.Next, node);
    }

    void End() override {
        const Frame& frame = frames_.back();
        if (keys_.FindDuplicates()) {
            // Not decoded after all: what it gave is taken back, and each
            // pair of duplicate keys is a problem instead.
            TakeBack(frame.Since);
            keys_.ReportDuplicates([this](std::uint32_t later, std::uint32_t earlier) {
                if (problems_.Full()) return false;
                problems_.Add(LineText(keys_.Line(later)) + "mapping key " + QuotedKey(keys_.Text(later)) +
                              " already defined at line " + std::to_string(keys_.Line(earlier)));
                return true;
            });
        } else if (frame.Kind == FrameKind::Tables) {
            ops_.emplace_back(PublishTables{
                .Tables = frame.Since.Staging, .From = frame.Since.Staged, .To = frame.Since.Staging->StagedTables()});
        }
        frames_.pop_back();
        keys_.EndMapping();
    }

    // The document was read: the held-back operations go into the targets.
    void Apply() {
        for (Op& op : ops_) {
            if (auto* set = std::get_if<SetText>(&op)) {
                *set->Out = std::move(set->Text);
            } else if (const auto* hide = std::get_if<HideTables>(&op)) {
                hide->Tables->HideAll();
            } else if (const auto* publish = std::get_if<PublishTables>(&op)) {
                publish->Tables->Publish(publish->From.Tables, publish->To);
            }
        }
    }

    // The document was refused: everything is taken back, the mappings
    // still open first.
    void Discard() {
        for (; !frames_.empty(); frames_.pop_back()) TakeBack(frames_.back().Since);
        TakeBack(Checkpoint{});
    }

    // Why the document is refused, when it needs more than the bounds.
    const Status& Refusal() const { return refusal_; }

    Status Problems() const { return problems_.Finish(); }

private:
    enum class FrameKind : std::uint8_t { Record, Tables, Table };
    enum class SlotKind : std::uint8_t { Skip, Target, Table, TableValue };

    // Where the next node goes: a target, or the value of a map's entry
    // whose key is number `Key` in keys_.
    struct Slot {
        SlotKind Kind = SlotKind::Skip;
        const yaml::Target::Impl* Target = nullptr;
        std::uint32_t Key = 0;
    };

    // Where the stores stood when a mapping began (the top of the file).
    struct Checkpoint {
        std::size_t Ops = 0;            // operations held back
        std::size_t Problems = 0;       // problems met
        TextMapMap* Staging = nullptr;  // Tables, Table: the map staged into,
        TextMapMap::Mark Staged{};      // and what it had staged (a table: before its name)
    };

    struct Frame {
        FrameKind Kind;
        const yaml::Target::Impl* Target;
        Checkpoint Since;    // when the mapping began
        bool AtKey = false;  // the last node handed over was a key
        Slot Next{};         // where the value of that key goes
    };

    // The operations on targets, held back until the document is complete.
    struct SetText {
        std::string* Out;
        std::string Text;
    };
    struct HideTables {  // a null where a TextMapMap is filled
        TextMapMap* Tables;
    };
    struct PublishTables {  // a mapping of tables that ended well: its staged tables [From, To)
        TextMapMap* Tables;
        TextMapMap::Mark From;
        std::size_t To;
    };
    using Op = std::variant<SetText, HideTables, PublishTables>;

    // The stores as they stand, and `staging` with what it has staged.
    Checkpoint Here(TextMapMap* staging) const {
        return Checkpoint{.Ops = ops_.size(),
                          .Problems = problems_.Mark(),
                          .Staging = staging,
                          .Staged = staging != nullptr ? staging->Staged() : TextMapMap::Mark{}};
    }

    // Puts the stores back where they stood at `at`: the operations held
    // back since (a map's tables that one of them publishes go too, the
    // latest first), the problems, and what the map of `at` staged since.
    void TakeBack(const Checkpoint& at) {
        for (; ops_.size() > at.Ops; ops_.pop_back()) {
            if (const auto* publish = std::get_if<PublishTables>(&ops_.back())) {
                publish->Tables->TakeBack(publish->From);
            }
        }
        problems_.TakeBack(at.Problems);
        if (at.Staging != nullptr) at.Staging->TakeBack(at.Staged);
    }

    // A key of the innermost mapping: where its value goes. (The duplicate-key
    // rule is applied when the mapping ends.)
    void OnKey(Frame& frame, const NodeView& key) {
        frame.Next = Slot{};
        if (key.Kind != NodeKind::Scalar) {
            if (frame.Kind != FrameKind::Record) WrongShape(key, kTextTypeName);
            return;
        }
        const bool null = IsNull(key);
        Result<std::uint32_t> added = keys_.Add(key, null);
        if (!added) {
            Refuse(added.takeError());
            return;
        }
        const std::uint32_t id = *added;
        if (null) return;
        switch (frame.Kind) {
            case FrameKind::Record:
                for (const Field& field : frame.Target->Fields) {
                    if (field.Key == key.Text) {
                        frame.Next = Slot{.Kind = SlotKind::Target, .Target = &field.Target.Get()};
                        break;
                    }
                }
                break;
            case FrameKind::Tables:
                frame.Next = Slot{.Kind = SlotKind::Table, .Target = frame.Target, .Key = id};
                break;
            case FrameKind::Table:
                frame.Next = Slot{.Kind = SlotKind::TableValue, .Target = frame.Target, .Key = id};
                break;
        }
    }

    // Decodes a node into its slot; true when its children are wanted. The
    // slot is a copy: it may come from frames_, which PushFrame may move.
    bool Fill(Slot slot, const NodeView& node) {
        switch (slot.Kind) {
            case SlotKind::Skip: return false;
            case SlotKind::Target: return FillTarget(*slot.Target, node);
            case SlotKind::Table: {
                const bool null = IsNull(node);
                if (!null && node.Kind != NodeKind::Mapping) return WrongShape(node, kTextMapTypeName);
                TextMapMap& tables = *slot.Target->Tables;
                const Checkpoint since = Here(&tables);
                tables.StageTable(keys_.Text(slot.Key), keys_.Input(slot.Key));
                if (null) return false;  // a table with no entries
                PushFrame(FrameKind::Table, slot.Target, since);
                return true;
            }
            case SlotKind::TableValue: {
                if (node.Kind != NodeKind::Scalar) return WrongShape(node, kTextTypeName);
                if (node.Text.size() > bounds_.TextBytes) return Refuse(Error("yaml: text too long"));
                const bool null = IsNull(node);
                slot.Target->Tables->StageEntry(keys_.Text(slot.Key), keys_.Input(slot.Key),
                                                null ? std::string_view() : node.Text, null ? InputRef() : node.Input);
                return false;
            }
        }
        return false;
    }

    bool FillTarget(const Target::Impl& target, const NodeView& node) {
        const bool null = IsNull(node);
        switch (target.Kind) {
            case Kind::Text:
                if (node.Kind != NodeKind::Scalar) return WrongShape(node, target.TypeName);
                if (!null) ops_.emplace_back(SetText{.Out = target.Text, .Text = std::string(node.Text)});
                return false;
            case Kind::Tables: {
                if (null) {
                    ops_.emplace_back(HideTables{.Tables = target.Tables});
                    return false;
                }
                if (node.Kind != NodeKind::Mapping) return WrongShape(node, target.TypeName);
                target.Tables->TakePlacesIn(owner_);
                PushFrame(FrameKind::Tables, &target, Here(target.Tables));
                return true;
            }
            case Kind::Record:
                if (null) return false;
                if (node.Kind != NodeKind::Mapping) return WrongShape(node, target.TypeName);
                PushFrame(FrameKind::Record, &target, Here(nullptr));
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
        std::string text = LineText(node.Line) + "cannot unmarshal " + TagOf(node);
        if (node.Kind == NodeKind::Scalar) text += ValueExcerpt(node.Text);
        text += " into ";
        text += into;
        problems_.Add(text);
        return false;
    }

    // The document needs more than the bounds: nothing more is decoded.
    // Always false, as WrongShape. (Out of line: the path is cold.)
    [[gnu::cold]] [[gnu::noinline]] bool Refuse(Error error) {
        refusal_ = std::move(error);
        return false;
    }

    void PushFrame(FrameKind kind, const Target::Impl* target, const Checkpoint& since) {
        frames_.push_back(Frame{.Kind = kind, .Target = target, .Since = since});
        keys_.BeginMapping();
    }

    const Target::Impl* root_;
    std::shared_ptr<const std::string> owner_;
    Bounds bounds_;
    Status refusal_;  // the first bound passed; then nothing more is decoded
    std::vector<Frame> frames_;
    KeySet keys_;
    ProblemList problems_;
    std::vector<Op> ops_;
};

Target::Impl NewImpl(Kind kind, std::string typeName) {
    Target::Impl impl;
    impl.Kind = kind;
    impl.TypeName = std::move(typeName);
    return impl;
}

Target MakeTarget(Target::Impl impl) { return Target(std::make_shared<const Target::Impl>(std::move(impl))); }

Status DecodeInto(std::string_view bytes, std::shared_ptr<const std::string> owner, const Target& root,
                  const Bounds& bounds) {
    Decoder decoder(root.Get(), bytes, std::move(owner), bounds);
    Status walked = WalkFirstDocument(bytes, decoder);
    if (walked) walked = decoder.Refusal();
    if (!walked) {
        decoder.Discard();
        return walked;
    }
    decoder.Apply();
    return decoder.Problems();
}

}  // namespace

Target Text(std::string& out) {
    Target::Impl impl = NewImpl(Kind::Text, std::string(kTextTypeName));
    impl.Text = &out;
    return MakeTarget(std::move(impl));
}

Target Map(TextMapMap& out) {
    Target::Impl impl = NewImpl(Kind::Tables, std::string(kTextMapMapTypeName));
    impl.Tables = &out;
    return MakeTarget(std::move(impl));
}

Target Record(std::string typeName, std::vector<Field> fields) {
    Target::Impl impl = NewImpl(Kind::Record, std::move(typeName));
    impl.Fields = std::move(fields);
    return MakeTarget(std::move(impl));
}

Status Decode(std::string_view bytes, const Target& root, const Bounds& bounds) {
    return DecodeInto(bytes, nullptr, root, bounds);
}

Status Decode(std::shared_ptr<const std::string> bytes, const Target& root) {
    if (!bytes) return DecodeInto({}, nullptr, root, Bounds{});
    const std::string_view view = *bytes;
    return DecodeInto(view, std::move(bytes), root, Bounds{});
}

}  // namespace util::yaml
