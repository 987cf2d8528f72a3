// The check gate: the program's comparison of the decoded index.yml against
// the live layout, judged from what the reader returned.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "gate/verdict.h"
#include "index/compare.h"

namespace gate {

// What the reader made of index.yml: its log lines' messages (a read or
// decoding failure) and the reference decoded.
struct DecodedReference {
    std::vector<std::string> Messages;
    const idx::TableIndexConfig* Reference = nullptr;
};

// Could not tell when index.yml was not read or decoded, or decodes to no
// table while the live layout has tables; nothing otherwise.
std::optional<Verdict> ReferenceProblem(const DecodedReference& decoded, const idx::LiveIndexes& live);

// Drift when there are findings (their count and the first's report line);
// nothing otherwise.
std::optional<Verdict> CheckDrift(const std::vector<idx::Finding>& findings);

// "check gate: no report line (the strict gate was not run)"
Verdict CheckInLine();

}  // namespace gate
