// The decoder, the reader's last stage (the pipeline: decode.h): the nodes
// of the walk (walk.h) against the tree of targets, one frame per mapping
// being decoded. What a mapping decodes is held back until the end of the
// document, so that a duplicate key found late in a mapping, or a syntax
// error anywhere, can take it back: a text as an operation (Op), the tables
// of a TextMapMap staged in the map itself and published by an operation.
// Each frame marks where the operations, the problems and the staged tables
// stood when its mapping began, and takes them back to there.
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
        if (!refusal_) return false;  // nothing more is decoded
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
            TakeBack(frame);
            keys_.ReportDuplicates([this](std::uint32_t later, std::uint32_t earlier) {
                if (problems_.Full()) return false;
                problems_.Add(LineText(keys_.Line(later)) + "mapping key " + QuotedKey(keys_.Text(later)) +
                              " already defined at line " + std::to_string(keys_.Line(earlier)));
                return true;
            });
        } else if (frame.Kind == FrameKind::Tables) {
            ops_.emplace_back(PublishTables{
                .Touched = frame.Touched, .From = frame.StageMark.Tables, .To = frame.Target->Tables->StagedTables()});
        }
        frames_.pop_back();
        keys_.Close();
    }

    // The document was read: the held-back results go into their targets.
    void Apply() {
        for (Op& op : ops_) {
            if (auto* set = std::get_if<SetText>(&op)) {
                *set->Out = std::move(set->Text);
            } else if (const auto* hide = std::get_if<HideTables>(&op)) {
                hide->Tables->HideAll();
            } else if (const auto* publish = std::get_if<PublishTables>(&op)) {
                Touched& touched = touched_[publish->Touched];
                touched.Tables->Publish(publish->From, publish->To);
                touched.Published = true;
            }
        }
        // What was staged and not published (a mapping with a duplicate
        // key inside a record) is dropped when nothing else was published.
        for (const Touched& touched : touched_) {
            if (!touched.Published) touched.Tables->TakeBack(touched.Start);
        }
    }

    // The document was refused: what was staged goes.
    void Discard() {
        for (const Touched& touched : touched_) touched.Tables->TakeBack(touched.Start);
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

    struct Frame {
        FrameKind Kind;
        const yaml::Target::Impl* Target;
        std::size_t OpsMark;           // ops_ before the mapping
        std::size_t ProblemsMark;      // problems_ before the mapping
        TextMapMap::Mark StageMark{};  // Tables, Table: staged before the mapping (a table: before its name)
        std::size_t Touched = 0;       // Tables, Table: the map's entry in touched_
        bool AtKey = false;            // the last node handed over was a key
        Slot Next{};                   // where the value of that key goes
    };

    // The operations on targets, held back until the document is complete.
    struct SetText {
        std::string* Out;
        std::string Text;
    };
    struct HideTables {  // a null where a TextMapMap is filled
        TextMapMap* Tables;
    };
    struct PublishTables {    // a mapping of tables that ended well
        std::size_t Touched;  // the map's entry in touched_
        std::size_t From;     // its staged tables [From, To)
        std::size_t To;
    };
    using Op = std::variant<SetText, HideTables, PublishTables>;

    struct Touched {  // a TextMapMap staged into by this Decode
        TextMapMap* Tables;
        TextMapMap::Mark Start;
        bool Published = false;
    };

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
            refusal_ = added.takeError();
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
                const Frame& frame = frames_.back();
                TextMapMap& tables = *slot.Target->Tables;
                const TextMapMap::Mark mark = tables.Staged();
                tables.StageTable(keys_.Text(slot.Key), keys_.Input(slot.Key));
                if (null) return false;  // a table with no entries
                PushFrame(FrameKind::Table, slot.Target, mark, frame.Touched);
                return true;
            }
            case SlotKind::TableValue: {
                if (node.Kind != NodeKind::Scalar) return WrongShape(node, kTextTypeName);
                if (node.Text.size() > bounds_.TextBytes) {
                    refusal_ = Error("yaml: text too long");
                    return false;
                }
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
                const std::size_t touched = Touch(*target.Tables);
                PushFrame(FrameKind::Tables, &target, target.Tables->Staged(), touched);
                return true;
            }
            case Kind::Record:
                if (null) return false;
                if (node.Kind != NodeKind::Mapping) return WrongShape(node, target.TypeName);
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
        std::string text = LineText(node.Line) + "cannot unmarshal " + TagOf(node);
        if (node.Kind == NodeKind::Scalar) text += ValueExcerpt(node.Text);
        text += " into ";
        text += into;
        problems_.Add(text);
        return false;
    }

    void PushFrame(FrameKind kind, const Target::Impl* target, TextMapMap::Mark stageMark, std::size_t touched) {
        frames_.push_back(Frame{.Kind = kind,
                                .Target = target,
                                .OpsMark = ops_.size(),
                                .ProblemsMark = problems_.Mark(),
                                .StageMark = stageMark,
                                .Touched = touched});
        keys_.Open();
    }

    // Takes back what the mapping of `frame` gave: operations, problems and
    // staged tables.
    void TakeBack(const Frame& frame) {
        ops_.resize(frame.OpsMark);
        problems_.TakeBack(frame.ProblemsMark);
        if (frame.Kind == FrameKind::Tables || frame.Kind == FrameKind::Table) {
            frame.Target->Tables->TakeBack(frame.StageMark);
        }
    }

    // The entry in touched_ for a TextMapMap, made on first use.
    std::size_t Touch(TextMapMap& tables) {
        for (std::size_t i = 0; i < touched_.size(); ++i) {
            if (touched_[i].Tables == &tables) return i;
        }
        tables.TakePlacesIn(owner_);
        touched_.push_back(Touched{.Tables = &tables, .Start = tables.Staged()});
        return touched_.size() - 1;
    }

    const Target::Impl* root_;
    std::shared_ptr<const std::string> owner_;
    Bounds bounds_;
    Status refusal_;  // the first bound passed; then nothing more is decoded
    std::vector<Frame> frames_;
    KeySet keys_;
    ProblemList problems_;
    std::vector<Op> ops_;
    std::vector<Touched> touched_;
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

Status Decode(std::string_view bytes, const Target& root) { return DecodeInto(bytes, nullptr, root, Bounds{}); }

Status Decode(std::string_view bytes, const Target& root, const Bounds& bounds) {
    return DecodeInto(bytes, nullptr, root, bounds);
}

Status Decode(std::shared_ptr<const std::string> bytes, const Target& root) {
    if (!bytes) return DecodeInto({}, nullptr, root, Bounds{});
    const std::string_view view = *bytes;
    return DecodeInto(view, std::move(bytes), root, Bounds{});
}

}  // namespace util::yaml
