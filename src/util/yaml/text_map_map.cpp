#include "util/yaml/text_map_map.h"

#include <functional>
#include <limits>
#include <stdexcept>

namespace util::yaml {
// ---------------------------------------------------------------------------
// Reading.

TextMapMap::Inner::Iterator::value_type TextMapMap::Inner::Iterator::operator*() const {
    const Entry& e = map_->entries_[at_];
    return {map_->Text(e.KeyAt, e.KeySize), map_->Text(e.ValueAt, e.ValueSize)};
}

TextMapMap::Inner::Iterator TextMapMap::Inner::find(std::string_view key) const {
    for (Iterator it = begin(); it != end(); ++it) {
        if ((*it).first == key) return it;
    }
    return end();
}

TextView TextMapMap::Inner::at(std::string_view key) const {
    const Iterator it = find(key);
    if (it == end()) throw std::out_of_range("TextMapMap: no such key");
    return (*it).second;
}

TextMapMap::Inner::operator std::map<std::string, std::string>() const {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : *this) out.emplace(key, value);
    return out;
}

bool operator==(const TextMapMap::Inner& a, const TextMapMap::Inner& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const auto it = b.find(key);
        if (it == b.end() || (*it).second != value) return false;
    }
    return true;
}

TextMapMap::Iterator::value_type TextMapMap::Iterator::operator*() const {
    const Table& t = map_->tables_[at_];
    return {map_->Text(t.NameAt, t.NameSize), Inner(map_, t.First, Count(t))};
}

TextMapMap::Iterator& TextMapMap::Iterator::operator++() {
    ++at_;
    Settle();
    return *this;
}

void TextMapMap::Iterator::Settle() {
    while (at_ < map_->tables_.size() && !Present(map_->tables_[at_])) ++at_;
}

TextMapMap::TextMapMap(std::initializer_list<StdMap::value_type> tables) : TextMapMap(StdMap(tables)) {}

TextMapMap::TextMapMap(const StdMap& tables) {
    for (const auto& [name, inner] : tables) {
        StageTable(name, {});
        for (const auto& [key, value] : inner) StageEntry(key, {}, value, {});
    }
    Publish(0, tables_.size());
}

TextMapMap::operator StdMap() const {
    StdMap out;
    for (const auto& [name, inner] : *this) out.emplace(name, inner);
    return out;
}

TextMapMap::Iterator TextMapMap::find(std::string_view name) const {
    if (size_ == 0) return end();
    if (!indexed_) Index(size_);
    const std::uint32_t table = index_[Slot(name)];
    return table == 0 ? end() : Iterator(this, table - 1);
}

TextMapMap::Inner TextMapMap::at(std::string_view name) const {
    const Iterator it = find(name);
    if (it == end()) throw std::out_of_range("TextMapMap: no such key");
    return (*it).second;
}

bool operator==(const TextMapMap& a, const TextMapMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [name, inner] : a) {
        const auto it = b.find(name);
        if (it == b.end() || !((*it).second == inner)) return false;
    }
    return true;
}

TextView TextMapMap::Text(TextPlace at, std::uint32_t size) const {
    return at.View(input_ ? std::string_view(*input_) : std::string_view(), texts_, size);
}

std::size_t TextMapMap::Slot(std::string_view name) const {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = std::hash<std::string_view>{}(name)&mask;
    while (index_[slot] != 0) {
        const Table& t = tables_[index_[slot] - 1];
        if (Text(t.NameAt, t.NameSize) == name) break;
        slot = (slot + 1) & mask;
    }
    return slot;
}

// ---------------------------------------------------------------------------
// Filling.

void TextMapMap::TooLong() { throw std::length_error("text too long"); }

void TextMapMap::TakeBack(const Mark& mark) {
    tables_.Truncate(mark.Tables);
    entries_.Truncate(mark.Entries);
    texts_.resize(mark.Texts);
}

void TextMapMap::TakePlacesIn(const std::shared_ptr<const std::string>& input) {
    if (input && !input_) input_ = input;
    takesPlaces_ = input && input_ == input;
}

void TextMapMap::Publish(std::size_t from, std::size_t to) {
    if (to >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many tables");
    if (size_ == 0) {
        // Nothing to replace (the new names are distinct): the index waits
        // for the first look-up.
        for (std::size_t t = from; t < to; ++t) tables_[t].Count |= kPresent;
        size_ = to - from;
        indexed_ = false;
        return;
    }
    if (!indexed_ || (size_ + (to - from)) * 2 > index_.size()) Index(size_ + (to - from));
    for (std::size_t t = from; t < to; ++t) {
        Table& table = tables_[t];
        const std::size_t slot = Slot(Text(table.NameAt, table.NameSize));
        if (index_[slot] != 0) {
            tables_[index_[slot] - 1].Count &= ~kPresent;
            --size_;
        }
        index_[slot] = static_cast<std::uint32_t>(t + 1);
        table.Count |= kPresent;
        ++size_;
    }
}

void TextMapMap::Index(std::size_t names) const {
    std::size_t slots = 64;
    while (slots < 2 * names) slots *= 2;
    index_.assign(slots, 0);
    for (std::size_t t = 0; t < tables_.size(); ++t) {
        if (Present(tables_[t]))
            index_[Slot(Text(tables_[t].NameAt, tables_[t].NameSize))] = static_cast<std::uint32_t>(t + 1);
    }
    indexed_ = true;
}

void TextMapMap::HideAll() {
    for (std::size_t t = 0; t < tables_.size(); ++t) tables_[t].Count &= ~kPresent;
    indexed_ = false;
    size_ = 0;
}

}  // namespace util::yaml
