/*
 * Turns a run's outcome into one line of text and an exit status. TakeVerdictOutput has to run
 * first, because the output starts as an error and until it is replaced each write fails with that
 * error. Deliver then formats the line, writes it and maps the outcome to a status; a failed write
 * is told through Evidence instead and gives 2.
 */
#include "gate/verdict.h"

#include <atomic>

#include "util/platform/platform.h"
#include "util/platform/standard_output.h"

namespace gate {
namespace {

// The verdict's output, and whether the verdict was told.
struct VerdictOutput {
    util::Result<std::intptr_t> Out = util::Error("standard output: not taken");
    std::atomic<bool> Told{false};
};

VerdictOutput& Output() {
    static VerdictOutput& output = *new VerdictOutput();  // never destroyed: a thread may tell as the process ends
    return output;
}

util::Status Write(std::string_view text) {
    const util::Result<std::intptr_t>& out = Output().Out;
    return out ? util::platform::WriteTakenOutput(out.value(), text) : util::Status(out.error());
}

}  // namespace

int ExitStatus(Outcome outcome) {
    switch (outcome) {
        case Outcome::InLine: return 0;
        case Outcome::Drift: return 1;
        case Outcome::CouldNotTell: return 2;
    }
    // Reached only by a value outside the enum, which counts as could not tell.
    return 2;
}

std::string VerdictLine(const Verdict& verdict) {
    std::string line = "idxcheck-gate: ";
    switch (verdict.What) {
        case Outcome::InLine: line += "in line: "; break;
        case Outcome::Drift: line += "drift: "; break;
        case Outcome::CouldNotTell: line += "could not tell: "; break;
    }
    // One line whatever the text holds: a line break and the blanks after it
    // (a reader's error of several problems) are one blank.
    const std::string_view text = verdict.Text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') {
            line += text[i];
            continue;
        }
        // Stops on the last character of the break, as the outer loop steps past it: "a\r\n  b"
        // becomes "a b".
        while (i + 1 < text.size() &&
               (text[i + 1] == '\n' || text[i + 1] == '\r' || text[i + 1] == ' ' || text[i + 1] == '\t'))
            ++i;
        // A break that ends the text adds no blank, so "a\n" gives just "a" before the line feed.
        if (i + 1 < text.size()) line += ' ';
    }
    line += '\n';
    return line;
}

void Evidence(std::string_view line) {
    std::string text(line);
    if (text.empty() || text.back() != '\n') text += '\n';
    util::platform::WriteStream(util::platform::Stream::Err, text);
}

void TakeVerdictOutput() { Output().Out = util::platform::TakeStandardOutput(); }

int WriteRequestedText(std::string_view text) {
    util::Status written = Write(text);
    if (written) return 0;
    Evidence("idxcheck-gate: " + written.error().Message);
    return 2;
}

std::optional<int> Deliver(const Verdict& verdict) {
    // The exchange lets one of two racing threads through. The flag is set before the write and
    // stays set if that fails, so a later call does not try again.
    if (Output().Told.exchange(true)) return std::nullopt;
    const std::string line = VerdictLine(verdict);
    util::Status written = Write(line);
    if (!written) {
        Evidence("idxcheck-gate: the verdict could not be written (" + written.error().Message + "): " + line);
        return 2;
    }
    return ExitStatus(verdict.What);
}

}  // namespace gate
