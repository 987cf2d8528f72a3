#include "gate/verdict.h"

#include "util/platform/platform.h"
#include "util/platform/standard_output.h"

namespace gate {

int ExitStatus(Outcome outcome) {
    switch (outcome) {
        case Outcome::InLine: return 0;
        case Outcome::Drift: return 1;
        case Outcome::CouldNotTell: return 2;
    }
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
        while (i + 1 < text.size() &&
               (text[i + 1] == '\n' || text[i + 1] == '\r' || text[i + 1] == ' ' || text[i + 1] == '\t'))
            ++i;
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

int Deliver(const util::Result<std::intptr_t>& out, const Verdict& verdict) {
    const std::string line = VerdictLine(verdict);
    util::Status written = out ? util::platform::WriteTakenOutput(out.value(), line) : util::Status(out.error());
    if (!written) {
        Evidence("idxcheck-gate: the verdict could not be written (" + written.error().Message + "): " + line);
        return 2;
    }
    return ExitStatus(verdict.What);
}

}  // namespace gate
