// The gate's verdict: one line on standard output, its exit status, and the
// evidence beside it on standard error.
#pragma once

#include <cstdint>
#include <optional>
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

// Takes the process's standard output for the verdict alone
// (util::platform::TakeStandardOutput): from then on anything else written
// there goes to standard error. Called once, first thing in main; the
// output is the process's, as DB is.
void TakeVerdictOutput();

// Writes a text asked for on the command line (--help, --version) to the
// verdict's output: 0, or 2 when it could not be written (said on standard
// error).
int WriteRequestedText(std::string_view text);

// Writes the run's one verdict line and gives the exit status: the
// verdict's, or 2 when the line could not be written in full (said on
// standard error). Nothing when a verdict was told already, by another
// thread (the interrupt's watcher, which then ends the process).
std::optional<int> Deliver(const Verdict& verdict);

}  // namespace gate
