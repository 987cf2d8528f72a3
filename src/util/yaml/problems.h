// Part of the decoder (decode.cpp): the decode problems of one document, in the order met, bounded in count
// and in bytes. Problems met inside a mapping that turns out not to be
// decoded (it holds a duplicate key) are taken back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace util::yaml {

class ProblemList {
public:
    // Lists the problem, or only counts it once the list is full.
    void Add(std::string_view text);
    // Nothing more will be listed; callers may count a problem with Add("")
    // instead of writing its text.
    bool Full() const { return met_ > ends_.size(); }

    // Problems met so far, as a mark to take back to.
    std::size_t Mark() const { return met_; }
    void TakeBack(std::size_t mark);

    // None, or "yaml: unmarshal errors:" and "\n  " before each problem,
    // with a last line saying that the rest are not listed when they are not.
    Status Finish() const;

private:
    std::string text_;               // "\n  " and each listed problem
    std::vector<std::size_t> ends_;  // where each listed problem ends in text_
    std::size_t met_ = 0;            // problems met, counted up to one past the count bound
};

}  // namespace util::yaml
