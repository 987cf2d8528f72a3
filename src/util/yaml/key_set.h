// Part of the decoder (decode.cpp): the keys of the mappings being decoded,
// for the duplicate-key rule: two
// keys of one mapping that are both null or both not, with the same text.
// Mappings nest; keys go to the innermost. A short mapping's keys are
// compared as they come; a long one's duplicates are found when it ends, by
// sorting the hashes of its keys (a table looked up at every key would cost
// a cache miss per key).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "util/yaml/block_vector.h"
#include "util/yaml/decode.h"
#include "util/yaml/walk.h"

namespace util::yaml {

class KeySet {
public:
    // `input`: the bytes being walked, which the nodes' input offsets name;
    // `bounds`: how many keys, and how long a key, it takes (its numbers are
    // 32 bits: at most the defaults).
    KeySet(std::string_view input, const Bounds& bounds) : input_(input), bounds_(bounds) {
        assert(bounds.Keys <= Bounds{}.Keys && bounds.TextBytes <= Bounds{}.TextBytes);
    }

    void BeginMapping();  // a mapping begins: keys added from now on are its own

    // Adds a scalar key of the innermost mapping and gives its number, or the
    // error of a key past the bounds.
    Result<std::uint32_t> Add(const NodeView& key, bool null) {
        const std::size_t id = keys_.size();
        if (id >= bounds_.Keys || key.Text.size() > bounds_.TextBytes) return PastBounds();
        Key k{.At = TextPlace::Keep(key.Text, key.Input, texts_),
              .Length = static_cast<std::uint32_t>(key.Text.size()),
              .Line = key.Line,
              .Hash = 0,
              .Null = null};
        Scope& scope = scopes_.back();
        if (id - scope.First < kScanLimit) {
            // A short mapping's keys are compared as they come.
            for (std::size_t i = scope.First; i < id && !scope.Duplicates; ++i) {
                scope.Duplicates = Same(keys_[i], k);
            }
        } else {
            HashLongMapping(k, id);
        }
        keys_.push_back(k);
        return static_cast<std::uint32_t>(id);
    }

    // Whether the innermost mapping has two keys of the same kind and text.
    bool FindDuplicates();
    // After FindDuplicates() found some: report(later, earlier) for each such
    // pair, in the order of the later key and then of the earlier one, until
    // report returns false.
    template <class Report>
    void ReportDuplicates(Report&& report) const {
        const std::uint32_t first = scopes_.back().First;
        for (std::size_t j = 0; j < heads_.size(); ++j) {
            for (std::uint32_t i = heads_[j]; i != j; i = next_[i]) {
                if (!report(first + static_cast<std::uint32_t>(j), first + i)) return;
            }
        }
    }

    void EndMapping();  // the innermost mapping ends; its keys go

    std::string_view Text(std::uint32_t id) const { return Text(keys_[id]); }
    InputRef Input(std::uint32_t id) const { return keys_[id].At.Input(); }
    std::uint32_t Line(std::uint32_t id) const { return keys_[id].Line; }

private:
    // Mappings with at most this many keys are checked key by key.
    static constexpr std::size_t kScanLimit = 8;

    struct Key {
        TextPlace At;  // in input_, or in texts_
        std::uint32_t Length;
        std::uint32_t Line;
        std::uint32_t Hash;  // set in long mappings only
        bool Null;
    };
    struct Scope {
        std::uint32_t First;  // its first key
        std::size_t TextsStart;
        bool Duplicates = false;  // found among its first kScanLimit keys
    };

    // The error of a key past the bounds (out of line: the path is cold).
    [[gnu::cold]] Error PastBounds() const;
    std::string_view Text(const Key& k) const { return k.At.View(input_, texts_, k.Length); }
    // Two keys of the same kind and text.
    bool Same(const Key& a, const Key& b) const {
        return a.Length == b.Length && a.Null == b.Null && Text(a) == Text(b);
    }
    // Hashes key `k` (number `id`) of a long mapping, and the keys before it
    // when it is the first past kScanLimit.
    void HashLongMapping(Key& k, std::size_t id);
    void Link(std::uint32_t later, std::uint32_t earlier);  // scope-relative numbers, later ones last

    std::string_view input_;
    Bounds bounds_;
    std::string texts_;  // keys that do not stand in the input
    BlockVector<Key> keys_;
    std::vector<Scope> scopes_;
    // For the mapping being checked, by scope-relative key number: the first
    // key of the same kind and text (itself when none), the next one, and
    // (for a first key) the last one.
    std::vector<std::uint32_t> heads_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> tails_;
    std::vector<std::uint64_t> order_;  // hash and number of each key, sorted
    std::vector<std::uint64_t> scratch_;
};

}  // namespace util::yaml
