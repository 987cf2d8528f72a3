// The gate's verdict: one line on standard output, its exit status, and the
// evidence beside it on standard error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace gate {

enum class Outcome { InLine, Drift, CouldNotTell };

struct Verdict {
    Outcome What = Outcome::CouldNotTell;
    std::string Text;  // after "idxcheck-gate: in line: " and the like
};

// 0 in line, 1 drift, 2 could not tell.
int ExitStatus(Outcome outcome);

// "idxcheck-gate: drift: TEXT" and a line feed; a line break in the text,
// with the blanks after it, is one blank.
std::string VerdictLine(const Verdict& verdict);

// One line of evidence on standard error (a line feed added when it has
// none). Every line the gate writes to standard error goes through here.
void Evidence(std::string_view line);

// Writes the verdict line to the taken standard output and gives the exit
// status: the verdict's, or 2 when the line could not be written in full
// (which is then said on standard error).
int Deliver(const util::Result<std::intptr_t>& out, const Verdict& verdict);

}  // namespace gate
