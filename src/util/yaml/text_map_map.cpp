// The TextMapMap target (text_map_map.h): going over it, and filling it.
#include "util/yaml/text_map_map.h"

#include <unordered_map>

namespace util::yaml {
// ---------------------------------------------------------------------------
// Reading.

TextMapMap::Inner::Iterator::value_type TextMapMap::Inner::Iterator::operator*() const {
    const Entry& e = map_->entries_[at_];
    return {map_->Text(e.KeyAt, e.KeySize), map_->Text(e.ValueAt, e.ValueSize)};
}

TextMapMap::Iterator::value_type TextMapMap::Iterator::operator*() const {
    const Table& t = map_->tables_[at_];
    return {map_->Name(t), Inner(map_, t.First, t.Count)};
}

TextMapMap::Iterator& TextMapMap::Iterator::operator++() {
    ++at_;
    // Moves past tables that are staged, replaced or hidden, so dereferencing only meets present
    // ones; at the end index it does nothing.
    Settle();
    return *this;
}

void TextMapMap::Iterator::Settle() {
    while (at_ < map_->tables_.size() && map_->tables_[at_].Present == 0) ++at_;
}

std::string_view TextMapMap::Text(TextPlace at, std::uint32_t size) const {
    // Without a kept input, takesPlaces_ has never been true, so the texts are all copies in
    // texts_.
    return at.View(input_ ? std::string_view(*input_) : std::string_view(), texts_, size);
}

// ---------------------------------------------------------------------------
// Filling.

void TextMapMap::TakeBack(const Mark& mark) {
    // size_ is not adjusted, so the mark must not lie before a published table.
    tables_.Truncate(mark.Tables);
    entries_.Truncate(mark.Entries);
    texts_.resize(mark.Texts);
}

void TextMapMap::TakePlacesIn(const std::shared_ptr<const std::string>& input) {
    // The first input stays for good, since places already stored point into it.
    if (input && !input_) input_ = input;
    takesPlaces_ = input && input_ == input;
}

void TextMapMap::Publish(std::size_t from, std::size_t to) {
    // Also taken after HideAll, as no present table is left to replace.
    if (size_ == 0) {
        // Nothing to replace: the reader publishes once into an empty map.
        for (std::size_t t = from; t < to; ++t) tables_[t].Present = 1;
        size_ = to - from;
        return;
    }
    // Published into again (a target filled twice): a table replaces the
    // present one of its name.
    std::unordered_map<std::string_view, std::size_t> present;
    // The keys are views, which hold because no text is added or moved here.
    for (std::size_t t = 0; t < tables_.size(); ++t) {
        if (tables_[t].Present != 0) present.emplace(Name(tables_[t]), t);
    }
    for (std::size_t t = from; t < to; ++t) {
        const auto [it, added] = present.try_emplace(Name(tables_[t]), t);
        // With a and b present and a new a published, the old a is hidden and size_ goes 2, 1, 2;
        // the new a is met after b.
        if (!added) {
            tables_[it->second].Present = 0;
            it->second = t;
            --size_;
        }
        tables_[t].Present = 1;
        ++size_;
    }
}

void TextMapMap::HideAll() {
    // Only the flags change; tables, entries and texts keep their storage and indexes.
    for (std::size_t t = 0; t < tables_.size(); ++t) tables_[t].Present = 0;
    size_ = 0;
}

}  // namespace util::yaml
