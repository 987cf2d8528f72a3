/*
 * Turns the reader's messages and the comparison's findings into verdicts; an empty optional means
 * that the check has nothing to tell and the caller goes on.
 */
#include "gate/check_verdict.h"

namespace gate {

std::optional<Verdict> ReferenceProblem(const DecodedReference& decoded, const idx::LiveIndexes& live) {
    // Tested first, so that the reference is not looked at after a failed read.
    if (!decoded.Messages.empty()) return Verdict{Outcome::CouldNotTell, "check gate: " + decoded.Messages.front()};
    if (decoded.Reference->IndexMap.empty() && !live.empty()) {
        return Verdict{Outcome::CouldNotTell, "check gate: index.yml names no table under TABLE_INDEX"};
    }
    return std::nullopt;
}

std::optional<Verdict> CheckDrift(const std::vector<idx::Finding>& findings) {
    if (findings.empty()) return std::nullopt;
    std::string first = idx::FindingLine(findings.front());
    // The report line's own line feed would otherwise end up inside the verdict's text.
    if (!first.empty() && first.back() == '\n') first.pop_back();
    const std::string count =
        std::to_string(findings.size()) + (findings.size() == 1 ? " report line" : " report lines");
    return Verdict{Outcome::Drift, "check gate: " + count + ", the first: " + first};
}

Verdict CheckInLine() { return {Outcome::InLine, "check gate: no report line (the strict gate was not run)"}; }

}  // namespace gate
