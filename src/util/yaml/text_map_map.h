// The reader's target for text to (text to text), decode.h's Map: index.yml's
// table name to (index name to column list), kept compact for large inputs.
// The texts are in one buffer, or in the decoded input itself (which the
// map then keeps); each inner map is a run of entries. It is read by going
// over it, in the order the tables and entries were added; the texts come as
// views, valid while the map is not changed. Not for use from several
// threads at once.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "util/yaml/block_vector.h"
#include "util/yaml/input_ref.h"

namespace util::yaml {

class TextMapMap {
    // A text is a place and a size: in the kept input, or in texts_.
    struct Entry {
        TextPlace KeyAt;
        TextPlace ValueAt;
        std::uint32_t KeySize;
        std::uint32_t ValueSize;
    };
    struct Table {
        TextPlace NameAt;
        std::uint64_t First : 63;   // its first entry
        std::uint64_t Present : 1;  // published, and not replaced or hidden since
        std::uint32_t NameSize;
        std::uint32_t Count;  // its entries
    };
    static_assert(sizeof(Table) == 24);

public:
    // One inner map.
    class Inner {
    public:
        class Iterator {
        public:
            using value_type = std::pair<std::string_view, std::string_view>;
            using difference_type = std::ptrdiff_t;
            value_type operator*() const;
            Iterator& operator++() {
                ++at_;
                return *this;
            }
            bool operator==(const Iterator& other) const { return at_ == other.at_; }

        private:
            friend class Inner;
            Iterator(const TextMapMap* map, std::size_t at) : map_(map), at_(at) {}
            const TextMapMap* map_;
            std::size_t at_;
        };
        using value_type = Iterator::value_type;
        using iterator = Iterator;
        using const_iterator = Iterator;

        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        Iterator begin() const { return {map_, first_}; }
        Iterator end() const { return {map_, first_ + count_}; }

    private:
        friend class TextMapMap;
        Inner(const TextMapMap* map, std::size_t first, std::size_t count) : map_(map), first_(first), count_(count) {}
        const TextMapMap* map_;
        std::size_t first_;
        std::size_t count_;
    };

    class Iterator {
    public:
        using value_type = std::pair<std::string_view, Inner>;
        using difference_type = std::ptrdiff_t;
        value_type operator*() const;
        Iterator& operator++();
        bool operator==(const Iterator& other) const { return at_ == other.at_; }

    private:
        friend class TextMapMap;
        Iterator(const TextMapMap* map, std::size_t at) : map_(map), at_(at) { Settle(); }
        void Settle();  // on to a present table, or the end
        const TextMapMap* map_;
        std::size_t at_;
    };
    using value_type = Iterator::value_type;
    using iterator = Iterator;
    using const_iterator = Iterator;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, tables_.size()}; }

    // Filling, for the YAML reader. New tables and their entries are staged
    // after everything else, taken back to a mark or published; published
    // ones are gone over, replacing a table of the same name.
    struct Mark {
        std::size_t Tables;
        std::size_t Entries;
        std::size_t Texts;
    };
    Mark Staged() const { return {.Tables = tables_.size(), .Entries = entries_.size(), .Texts = texts_.size()}; }
    void TakeBack(const Mark& mark);
    // Texts staged from now on with a place in `input` are kept by that
    // place, and the map keeps `input`; unless it keeps another input
    // already, or `input` is null: then they are copied.
    void TakePlacesIn(const std::shared_ptr<const std::string>& input);
    // A text is given by its view and its place in the input, if it has one;
    // it has at most kMaxSize bytes, and a table at most kMaxSize entries.
    static constexpr std::size_t kMaxSize = 0xFFFFFFFF;
    void StageTable(std::string_view name, InputRef inInput) {
        const std::uint32_t size = SizeOf(name);
        tables_.push_back(
            {.NameAt = Keep(name, inInput), .First = entries_.size(), .Present = 0, .NameSize = size, .Count = 0});
    }
    // An entry of the table staged last.
    void StageEntry(std::string_view key, InputRef keyInInput, std::string_view value, InputRef valueInInput) {
        Table& table = tables_.back();
        assert(table.Count < kMaxSize);
        const std::uint32_t keySize = SizeOf(key);
        const std::uint32_t valueSize = SizeOf(value);
        entries_.push_back({.KeyAt = Keep(key, keyInInput),
                            .ValueAt = Keep(value, valueInInput),
                            .KeySize = keySize,
                            .ValueSize = valueSize});
        ++table.Count;
    }
    std::size_t StagedTables() const { return tables_.size(); }
    // The staged tables [from, to) are published; their names are distinct.
    void Publish(std::size_t from, std::size_t to);
    void HideAll();  // as if emptied; staged tables stay and may still be published

private:
    static std::uint32_t SizeOf(std::string_view text) {
        assert(text.size() <= kMaxSize);
        return static_cast<std::uint32_t>(text.size());
    }
    // Where a text is kept: at its place in the input, or a copy in texts_.
    TextPlace Keep(std::string_view text, InputRef inInput) {
        return TextPlace::Keep(text, takesPlaces_ ? inInput : InputRef(), texts_);
    }
    std::string_view Text(TextPlace at, std::uint32_t size) const;
    std::string_view Name(const Table& t) const { return Text(t.NameAt, t.NameSize); }

    std::shared_ptr<const std::string> input_;
    bool takesPlaces_ = false;  // texts with a place in input_ are kept by it
    std::string texts_;
    BlockVector<Entry> entries_;
    BlockVector<Table> tables_;
    std::size_t size_ = 0;  // present tables
};

}  // namespace util::yaml
