#include "util/yaml/text_map_map.h"

#include <functional>
#include <limits>
#include <stdexcept>

namespace util::yaml {
namespace {

std::uint32_t SizeOf(std::string_view text) {
    if (text.size() >= (std::uint32_t{1} << 31)) throw std::length_error("text too long");
    return static_cast<std::uint32_t>(text.size());
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading.

TextMapMap::Inner::Iterator::value_type TextMapMap::Inner::Iterator::operator*() const {
    const Entry& e = map_->entries_[at_];
    return {map_->Text(e.keyAt, e.keySize), map_->Text(e.valueAt, e.valueSize)};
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
    return {map_->Text(t.nameAt, t.nameSize), Inner(map_, t.first, Count(t))};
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
        StageTable(name, std::string_view::npos);
        for (const auto& [key, value] : inner) StageEntry(key, std::string_view::npos, value, std::string_view::npos);
    }
    Publish(0, tables_.size());
}

TextMapMap::operator StdMap() const {
    StdMap out;
    for (const auto& [name, inner] : *this) out.emplace(name, inner);
    return out;
}

TextMapMap::Iterator TextMapMap::find(std::string_view name) const {
    if (index_.empty()) return end();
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

TextView TextMapMap::Text(std::uint64_t at, std::uint32_t size) const {
    if ((at & kInInput) != 0) return std::string_view(input_->data() + (at & ~kInInput), size);
    return std::string_view(texts_.data() + at, size);
}

std::size_t TextMapMap::Slot(std::string_view name) const {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = std::hash<std::string_view>{}(name) & mask;
    while (index_[slot] != 0) {
        const Table& t = tables_[index_[slot] - 1];
        if (Text(t.nameAt, t.nameSize) == name) break;
        slot = (slot + 1) & mask;
    }
    return slot;
}

// ---------------------------------------------------------------------------
// Filling.

void TextMapMap::TakeBack(const Mark& mark) {
    tables_.resize(mark.tables);
    entries_.resize(mark.entries);
    texts_.resize(mark.texts);
}

bool TextMapMap::KeepInput(const std::shared_ptr<const std::string>& input) {
    if (!input) return false;
    if (!input_) input_ = input;
    return input_ == input;
}

std::uint64_t TextMapMap::Keep(std::string_view text, std::size_t inInput) {
    if (inInput != std::string_view::npos) return kInInput | inInput;
    const std::uint64_t at = texts_.size();
    texts_.append(text);
    return at;
}

void TextMapMap::StageTable(std::string_view name, std::size_t inInput) {
    const std::uint32_t size = SizeOf(name);
    tables_.push_back({Keep(name, inInput), entries_.size(), size, 0});
}

void TextMapMap::StageEntry(std::string_view key, std::size_t keyInInput, std::string_view value,
                            std::size_t valueInInput) {
    Table& table = tables_.back();
    if (Count(table) + 1 >= kPresent) throw std::length_error("too many entries");
    const std::uint32_t keySize = SizeOf(key);
    const std::uint32_t valueSize = SizeOf(value);
    entries_.push_back({Keep(key, keyInInput), Keep(value, valueInInput), keySize, valueSize});
    ++table.count;
}

void TextMapMap::Publish(std::size_t from, std::size_t to) {
    if (to >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many tables");
    if ((indexed_ + (to - from)) * 2 > index_.size()) Grow(indexed_ + (to - from));
    for (std::size_t t = from; t < to; ++t) {
        Table& table = tables_[t];
        const std::size_t slot = Slot(Text(table.nameAt, table.nameSize));
        if (index_[slot] != 0) {
            Table& replaced = tables_[index_[slot] - 1];
            if (Present(replaced)) {
                replaced.count &= ~kPresent;
                --size_;
            }
        } else {
            ++indexed_;
        }
        index_[slot] = static_cast<std::uint32_t>(t + 1);
        table.count |= kPresent;
        ++size_;
    }
}

void TextMapMap::Grow(std::size_t names) {
    std::size_t slots = 64;
    while (slots < 2 * names) slots *= 2;
    std::vector<std::uint32_t> old(slots, 0);
    old.swap(index_);
    for (std::uint32_t table : old) {
        if (table != 0) index_[Slot(Text(tables_[table - 1].nameAt, tables_[table - 1].nameSize))] = table;
    }
}

void TextMapMap::HideAll() {
    for (Table& table : tables_) table.count &= ~kPresent;
    index_.assign(index_.size(), 0);
    indexed_ = 0;
    size_ = 0;
}

}  // namespace util::yaml
