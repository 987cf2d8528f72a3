// The decoder's key set (key_set.h): duplicate keys of long mappings.
#include "util/yaml/key_set.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace util::yaml {
namespace {

// Ends a chain in next_. With at most 0xFFFFFFFE keys in the set, it can't be the number of a key.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Sorts by the upper 32 bits (the hash), keeping the order of equal ones:
// four passes of one byte each, through `scratch`.
void SortByHash(std::vector<std::uint64_t>& entries, std::vector<std::uint64_t>& scratch) {
    scratch.resize(entries.size());
    // Goes from the lowest hash byte to the highest. Each pass must keep the order left by the one
    // before, and the even number of swaps leaves the result in `entries`.
    for (unsigned shift = 32; shift < 64; shift += 8) {
        std::size_t starts[256] = {};
        for (const std::uint64_t e : entries) ++starts[(e >> shift) & 0xFF];
        std::size_t sum = 0;
        // Turns counts into first positions: counts 2, 0, 3 become 0, 2, 2.
        for (std::size_t& start : starts) {
            const std::size_t count = start;
            start = sum;
            sum += count;
        }
        for (const std::uint64_t e : entries) scratch[starts[(e >> shift) & 0xFF]++] = e;
        entries.swap(scratch);
    }
}

std::uint32_t HashOf(std::string_view text, bool null) {
    const std::size_t h = std::hash<std::string_view>{}(text);
    // Folds both halves of the hash into 32 bits. A null ~ and a quoted "~" have the same text but
    // are different keys, so null changes the hash.
    return static_cast<std::uint32_t>(h ^ (h >> 32)) ^ (null ? 0x9E3779B9U : 0);
}

}  // namespace

void KeySet::BeginMapping() {
    scopes_.push_back({.First = static_cast<std::uint32_t>(keys_.size()), .TextsStart = texts_.size()});
}

// Called before the refused key is stored, so keys_.size() is the number it would have had.
Error KeySet::PastBounds() const {
    return Error(keys_.size() >= bounds_.Keys ? "yaml: mapping too large" : "yaml: text too long");
}

void KeySet::EndMapping() {
    const Scope scope = scopes_.back();
    scopes_.pop_back();
    // Drops the keys and copied texts added since BeginMapping, which leaves the enclosing
    // mapping's keys last again.
    keys_.Truncate(scope.First);
    texts_.resize(scope.TextsStart);
}

void KeySet::HashLongMapping(Key& k, std::size_t id) {
    // The keys are hashed while their texts are at hand.
    const std::size_t first = scopes_.back().First;
    // True once per mapping, at its ninth key: with first = 5 and id = 13, keys 5 to 12 still have
    // hash 0 and get theirs here.
    if (id - first == kScanLimit) {
        for (std::size_t i = first; i < id; ++i) keys_[i].Hash = HashOf(Text(keys_[i]), keys_[i].Null);
    }
    k.Hash = HashOf(Text(k), k.Null);
}

// Appends `later` to the chain that `earlier` is in. With keys 0, 2 and 5 alike, Link(2, 0) and
// Link(5, 2) give 0 -> 2 -> 5, all with head 0. ReportDuplicates walks from the head until it
// meets the key itself, so links must come in ascending order.
void KeySet::Link(std::uint32_t later, std::uint32_t earlier) {
    const std::uint32_t head = heads_[earlier];
    heads_[later] = head;
    next_[tails_[head]] = later;
    tails_[head] = later;
}

bool KeySet::FindDuplicates() {
    const std::uint32_t first = scopes_.back().First;
    const std::size_t count = keys_.size() - first;
    // Emptied first, so that ReportDuplicates finds nothing left from an earlier mapping.
    heads_.clear();
    next_.clear();
    if (count < 2) return false;
    const auto text = [&](std::size_t i) { return Text(keys_[first + i]); };
    const auto same = [&](std::size_t a, std::size_t b) { return Same(keys_[first + a], keys_[first + b]); };
    const auto prepare = [&] {
        heads_.resize(count);
        tails_.resize(count);
        next_.assign(count, kNone);
        // Each key starts as its own head, which means it has no earlier duplicate.
        for (std::uint32_t i = 0; i < count; ++i) heads_[i] = tails_[i] = i;
    };

    if (count <= kScanLimit) {
        if (!scopes_.back().Duplicates) return false;
        bool any = false;
        for (std::uint32_t j = 1; j < count; ++j) {
            for (std::uint32_t i = 0; i < j; ++i) {
                if (!same(j, i)) continue;
                if (!any) prepare();
                any = true;
                Link(j, i);
                // The first match is already the head of its chain, and one link per key is
                // enough.
                break;
            }
        }
        return any;
    }

    // Hash, then number: keys of one text end up next to each other, in order.
    order_.resize(count);
    // Hash 0x12 and number 3 give 0x0000001200000003.
    for (std::uint32_t i = 0; i < count; ++i) order_[i] = (std::uint64_t{keys_[first + i].Hash} << 32) | i;
    SortByHash(order_, scratch_);
    bool any = false;
    for (std::size_t run = 0, end = 0; run < count; run = end) {
        const std::uint32_t hash = static_cast<std::uint32_t>(order_[run] >> 32);
        end = run + 1;
        while (end < count && static_cast<std::uint32_t>(order_[end] >> 32) == hash) ++end;
        if (end - run < 2) continue;
        // Keys of one hash (rarely more than one text), by kind, text and
        // number: each joins the one before it when they are the same.
        const auto number = [](std::uint64_t entry) { return static_cast<std::uint32_t>(entry); };
        std::sort(order_.begin() + static_cast<std::ptrdiff_t>(run), order_.begin() + static_cast<std::ptrdiff_t>(end),
                  [&](std::uint64_t a, std::uint64_t b) {
                      const Key& ka = keys_[first + number(a)];
                      const Key& kb = keys_[first + number(b)];
                      if (ka.Null != kb.Null) return ka.Null < kb.Null;
                      const int byText = text(number(a)).compare(text(number(b)));
                      // std::sort doesn't keep the order of equal elements, so the number decides,
                      // as Link needs the earlier key first.
                      return byText != 0 ? byText < 0 : number(a) < number(b);
                  });
        for (std::size_t b = run + 1; b < end; ++b) {
            // Different texts can share a hash, so neighbours are still compared in full.
            if (!same(number(order_[b - 1]), number(order_[b]))) continue;
            if (!any) prepare();
            any = true;
            Link(number(order_[b]), number(order_[b - 1]));
        }
    }
    return any;
}

}  // namespace util::yaml
