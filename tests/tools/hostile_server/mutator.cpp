#include "tools/hostile_server/mutator.h"

#include <functional>
#include <utility>

#include "support/hex.h"
#include "tools/hostile_server/frame_header.h"

namespace hostile {

namespace {

std::string Where(std::size_t item) { return "packet at step " + std::to_string(item); }

}  // namespace

Plan Mutator::Make(const std::vector<Packet>& packets) {
    Plan plan = Unmutated(packets, false);
    plan.Description.clear();
    static const std::vector<std::pair<std::string, std::function<void(Mutator&, Plan&)>>> kInds = {
        {"bit flips", &Mutator::FlipBits},
        {"truncation", [](Mutator& m, Plan& p) { m.Cut(p, Item::Close, "closed"); }},
        {"huge length", [](Mutator& m, Plan& p) { m.SetLength(p, 0xFFFFFF); }},
        {"zero length", [](Mutator& m, Plan& p) { m.SetLength(p, 0); }},
        {"length off by a few", [](Mutator& m, Plan& p) { m.SetLength(p, -1); }},
        {"length field inside a packet", &Mutator::InnerLength},
        {"wrong sequence id", &Mutator::WrongSequence},
        {"first byte replaced", &Mutator::FirstByte},
        {"bytes inserted", &Mutator::Insert},
        {"packet dropped", &Mutator::Drop},
        {"packet repeated", &Mutator::Repeat},
        {"silence", [](Mutator& m, Plan& p) { m.Cut(p, Item::Silence, "silence"); }},
        {"one-byte writes only", [](Mutator&, Plan& p) { p.Description = "no change"; }},
    };
    const auto& [name, mutate] = kInds[Below(kInds.size())];
    mutate(*this, plan);
    plan.Description = name + ": " + plan.Description;
    plan.OneByteWrites = name == "one-byte writes only" || Below(3) == 0;
    if (plan.OneByteWrites) plan.Description += "; one-byte writes";
    return plan;
}

std::size_t Mutator::PickSent(const Plan& plan) {
    std::vector<std::size_t> sent;
    for (std::size_t i = 0; i < plan.Items.size(); ++i) {
        if (plan.Items[i].What == Item::Send && plan.Items[i].Bytes.size() >= kHeaderSize) sent.push_back(i);
    }
    return sent.empty() ? 0 : sent[Below(sent.size())];
}

void Mutator::FlipBits(Plan& plan) {
    const std::size_t flips = 1 + Below(3);
    for (std::size_t f = 0; f < flips; ++f) {
        const std::size_t i = PickSent(plan);
        std::string& bytes = plan.Items[i].Bytes;
        const std::size_t at = Below(bytes.size());
        const int bit = static_cast<int>(Below(8));
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
        plan.Description += (f ? ", " : "") + Where(i) + " byte " + std::to_string(at) + " bit " + std::to_string(bit);
    }
}

// Part of a packet, then `end` (a close, or silence that the client's read
// deadline must end) in place of the rest.
void Mutator::Cut(Plan& plan, Item::Kind end, const std::string& then) {
    const std::size_t i = PickSent(plan);
    std::string& bytes = plan.Items[i].Bytes;
    const std::size_t keep = Below(bytes.size());
    bytes.resize(keep);
    plan.Items.resize(i + 1);
    plan.Items.push_back(Item{end, {}});
    plan.Description = Where(i) + " cut after " + std::to_string(keep) + " bytes, then " + then;
}

// `length` < 0: the true length plus or minus up to 3.
void Mutator::SetLength(Plan& plan, long length) {
    const std::size_t i = PickSent(plan);
    std::string& bytes = plan.Items[i].Bytes;
    std::size_t value = length >= 0 ? static_cast<std::size_t>(length) : PayloadLength(bytes);
    if (length < 0) {
        const std::size_t delta = 1 + Below(3);
        value = Below(2) == 0 ? value + delta : (value > delta ? value - delta : 0);
    }
    SetPayloadLength(bytes, value);
    plan.Description = Where(i) + " announces " + std::to_string(value) + " bytes";
}

// A length prefix inside a packet read as a run of length-encoded strings
// (rows, column definitions), set huge, to zero or to NULL.
void Mutator::InnerLength(Plan& plan) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::size_t i = PickSent(plan);
        std::string& bytes = plan.Items[i].Bytes;
        std::vector<std::size_t> prefixes;
        for (std::size_t at = kHeaderSize; at < bytes.size();) {
            const auto first = static_cast<unsigned char>(bytes[at]);
            if (first >= 0xFB) break;  // not a short length: stop the walk
            prefixes.push_back(at);
            at += 1 + first;
        }
        if (prefixes.empty()) continue;
        const std::size_t at = prefixes[Below(prefixes.size())];
        static const std::vector<std::string> kForms = {std::string("\xfe\xff\xff\xff\xff\xff\xff\xff\x7f", 9),
                                                        std::string("\xfd\xff\xff\xff", 4),
                                                        std::string("\xfc\xff\xff", 3),
                                                        std::string(1, '\0'),
                                                        std::string(1, '\xfb'),
                                                        std::string(1, '\xff')};
        const std::size_t form = Below(kForms.size());
        bytes.replace(at, 1, kForms[form]);
        FixPayloadLength(bytes);
        plan.Description =
            Where(i) + " length prefix at byte " + std::to_string(at) + " set to " + testsupport::ToHex(kForms[form]);
        return;
    }
    plan.Description = "no length prefix found";
}

void Mutator::WrongSequence(Plan& plan) {
    const std::size_t i = PickSent(plan);
    std::string& bytes = plan.Items[i].Bytes;
    const auto old = static_cast<unsigned char>(bytes[3]);
    const unsigned char value =
        Below(2) == 0 ? static_cast<unsigned char>(old + (Below(2) ? 1 : 255)) : static_cast<unsigned char>(Below(256));
    bytes[3] = static_cast<char>(value);
    plan.Description = Where(i) + " sequence id " + std::to_string(old) + " -> " + std::to_string(value);
}

// The byte that decides what a packet is: OK, EOF, ERR, local file request,
// more data.
void Mutator::FirstByte(Plan& plan) {
    const std::size_t i = PickSent(plan);
    std::string& bytes = plan.Items[i].Bytes;
    static const unsigned char kChoices[] = {0x00, 0x01, 0xFB, 0xFE, 0xFF};
    const unsigned char value = kChoices[Below(sizeof kChoices)];
    if (bytes.size() == kHeaderSize) {
        bytes.push_back(static_cast<char>(value));
        FixPayloadLength(bytes);
    } else {
        bytes[kHeaderSize] = static_cast<char>(value);
    }
    plan.Description = Where(i) + " first byte " + testsupport::ToHex(std::string(1, static_cast<char>(value)));
}

void Mutator::Insert(Plan& plan) {
    const std::size_t i = PickSent(plan);
    std::string& bytes = plan.Items[i].Bytes;
    std::string noise;
    const std::size_t count = 1 + Below(8);
    for (std::size_t k = 0; k < count; ++k) noise.push_back(static_cast<char>(Below(256)));
    const std::size_t at = Below(bytes.size() + 1);
    bytes.insert(at, noise);
    plan.Description = Where(i) + " " + testsupport::ToHex(noise) + " inserted at byte " + std::to_string(at);
}

void Mutator::Drop(Plan& plan) {
    const std::size_t i = PickSent(plan);
    plan.Items.erase(plan.Items.begin() + static_cast<std::ptrdiff_t>(i));
    plan.Description = Where(i) + " left out";
}

void Mutator::Repeat(Plan& plan) {
    const std::size_t i = PickSent(plan);
    plan.Items.insert(plan.Items.begin() + static_cast<std::ptrdiff_t>(i), plan.Items[i]);
    plan.Description = Where(i) + " sent twice";
}

}  // namespace hostile
