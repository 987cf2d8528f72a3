// The decoder's problem list (problems.h).
#include "util/yaml/problems.h"

#include <algorithm>

#include "util/yaml/decode.h"

namespace util::yaml {

void ProblemList::Add(std::string_view text) {
    constexpr std::string_view kSeparator = "\n  ";
    // A problem that does not fit makes met_ outrun ends_, so Full() holds from then on and a
    // shorter one met later is not listed after the gap.
    if (!Full() && ends_.size() < kMaxProblems && text_.size() + kSeparator.size() + text.size() <= kMaxProblemBytes) {
        text_ += kSeparator;
        text_ += text;
        ends_.push_back(text_.size());
    }
    met_ = std::min(met_ + 1, kMaxProblems + 1);
}

void ProblemList::TakeBack(std::size_t mark) {
    met_ = mark;
    // With the mark at or past the listed count, the listed problems all came before it and stay.
    if (ends_.size() > mark) {
        ends_.resize(mark);
        text_.resize(mark == 0 ? 0 : ends_.back());
    }
}

Status ProblemList::Finish() const {
    if (met_ == 0) return {};
    std::string text = "yaml: unmarshal errors:" + text_;
    if (Full()) text += "\n  too many problems; the rest are not listed";
    return Error(std::move(text));
}

}  // namespace util::yaml
