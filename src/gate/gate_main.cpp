// idxcheck-gate: the CI gate over the indexes of qan_fat. Run where app.yml
// and index.yml are, it logs in once, takes one snapshot of the live layout
// and judges index.yml against it:
//
//   the check gate   index.yml decoded by the program's reader and compared
//                    as idxcheck compares it: drift when there is a report
//                    line; could not tell when index.yml cannot be read or
//                    decoded, or decodes to no table while the live layout
//                    has tables
//   the strict gate  the export's text of the live layout, made in memory,
//                    against index.yml byte for byte (unless --check-only)
//
// One verdict line on standard output, the evidence on standard error; exit
// status 0 in line, 1 drift, 2 could not tell.
#include <chrono>
#include <memory>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "gate/annotations.h"
#include "gate/check_verdict.h"
#include "gate/options.h"
#include "gate/strict_diff.h"
#include "gate/verdict.h"
#include "index/compare.h"
#include "index/export.h"
#include "index/index_file.h"
#include "index/query_indexes.h"
#include "util/config/config.h"
#include "util/db/database.h"
#include "util/log.h"
#include "util/platform/interrupt.h"
#include "util/platform/platform.h"

namespace {

using gate::Outcome;
using gate::Verdict;

// On SIGINT, SIGTERM or SIGHUP (the watcher's thread): the work on the
// database stops, its connection ended with the quit command; the gate sees
// the interrupt at its next step.
const Verdict kInterrupted{Outcome::CouldNotTell, "interrupted"};

// How long an interrupted run may take to reach its verdict before the
// watcher tells it: more than the database's work takes to end against a
// server that stalls, and within a second.
constexpr std::chrono::milliseconds kInterruptGrace{800};

// On SIGINT, SIGTERM or SIGHUP (the watcher's thread): the work on the
// database stops, its connection ended with the quit command, and the run
// tells its verdict at its next step. One that does not get there in time
// (blocked writing its evidence to a pipe that nobody reads, say) gets the
// verdict told from here.
void OnInterrupt(int) {
    db::InterruptDatabase(util::Error("interrupted", util::ErrorKind::Canceled));
    std::this_thread::sleep_for(kInterruptGrace);
    util::platform::ExitAtOnce(gate::Deliver(kInterrupted).value_or(2));
}

bool Interrupted() { return util::platform::Interruption() != 0; }

// The log lines of a loading step, as evidence.
void LogEvidence(const std::vector<std::string>& messages) {
    for (const std::string& message : messages) {
        gate::Evidence(util::FormatLogLine(std::chrono::system_clock::now(), message));
    }
}

void AnnotateFindings(const gate::Options& options, const std::string& bytes,
                      const std::vector<idx::Finding>& findings) {
    const gate::LineIndex lines(bytes);
    for (const idx::Finding& finding : findings) {
        std::size_t line = lines.LineOf(finding.Index);
        if (line == 0) line = lines.LineOf(finding.Table);
        std::string message = idx::FindingLine(finding);
        message.pop_back();
        gate::Evidence(gate::ErrorAnnotation(options.AnnotatedPath, line, "check gate: " + message));
    }
}

Verdict Judge(const gate::Options& options) {
    if (const std::vector<std::string> messages = util::ReadAppConfig(util::AppConfig); !messages.empty()) {
        LogEvidence(messages);
        return {Outcome::CouldNotTell, "app.yml: " + messages.front()};
    }
    idx::TableIndexConfig reference;
    std::shared_ptr<const std::string> bytes;
    const gate::DecodedReference decoded{idx::ReadIndexFile(reference, bytes), &reference};
    LogEvidence(decoded.Messages);

    // One connection, one snapshot; the connection ends with the quit
    // command before anything is compared.
    db::OpenOutcome opened =
        db::OpenHandle(util::AppConfig.Dsn, std::source_location::current(), db::DatabaseCancellation());
    db::DB = std::move(opened.Database);
    if (Interrupted()) return kInterrupted;
    if (opened.Error) {
        const std::string message = "failed to connect database： " + opened.Error->Message;
        LogEvidence({message});
        db::CloseDatabase();
        return {Outcome::CouldNotTell, message};
    }
    util::Result<idx::Snapshot> snapshot = idx::QueryIndexes();
    db::CloseDatabase();
    if (Interrupted()) return kInterrupted;
    if (!snapshot) {
        LogEvidence({snapshot.error().Message});
        return {Outcome::CouldNotTell, snapshot.error().Message};
    }
    const idx::LiveIndexes live = idx::BuildLiveIndexes(std::move(*snapshot));

    std::string liveText;
    if (!options.CheckOnly) {
        liveText = idx::IndexFileText(live);
        if (liveText == *bytes) {
            return {Outcome::InLine, "no report line, and the live layout is index.yml byte for byte"};
        }
    }
    if (std::optional<Verdict> problem = gate::ReferenceProblem(decoded, live)) return *problem;

    std::vector<idx::Finding> findings;
    idx::ForEachFinding(live, reference, [&](const idx::Finding& finding) { findings.push_back(finding); });
    if (std::optional<Verdict> drift = gate::CheckDrift(findings)) {
        for (const idx::Finding& finding : findings) gate::Evidence(idx::FindingLine(finding));
        if (options.Github) AnnotateFindings(options, *bytes, findings);
        return *drift;
    }
    if (options.CheckOnly) return gate::CheckInLine();

    const gate::StrictDiff diff = gate::CompareStrict(*bytes, liveText);
    for (const std::string& line : gate::DiffExcerpt(diff)) gate::Evidence(line);
    if (options.Github) {
        for (const gate::LineMessage& m : gate::DifferenceMessages(diff)) {
            gate::Evidence(gate::ErrorAnnotation(options.AnnotatedPath, m.Line, m.Message));
        }
    }
    return {Outcome::Drift, "strict gate: " + gate::DescribeDifference(diff)};
}

}  // namespace

int main(int argc, char** argv) {
    util::platform::WatchInterrupts(OnInterrupt);  // before any other thread
    util::platform::IgnoreBrokenPipes();           // a closed pipe fails a write; it ends nothing
    // The verdict alone goes to standard output; whatever else the layers
    // below would write there (the statement log) goes to standard error.
    gate::TakeVerdictOutput();

    const util::Result<gate::Options> options = gate::ParseOptions(util::platform::CommandLineArguments(argc, argv));
    if (!options) {
        gate::Evidence("idxcheck-gate: " + options.error().Message);
        gate::Evidence(gate::kUsageLine);
        return 2;
    }
    if (options->Help) return gate::WriteRequestedText(gate::HelpText());
    if (options->Version) return gate::WriteRequestedText(std::string("idxcheck-gate ") + IDX_VERSION + "\n");
    Verdict verdict = Judge(options.value());
    // An interrupt after the snapshot ends the run all the same: what was
    // found is not told.
    if (Interrupted()) verdict = kInterrupted;
    // A run that could not tell has no finding to annotate: the verdict is
    // the annotation.
    if (options.value().Github && verdict.What == Outcome::CouldNotTell) {
        std::string line = gate::VerdictLine(verdict);
        line.pop_back();
        gate::Evidence("::error::" + gate::EscapeData(line));
    }
    if (const std::optional<int> status = gate::Deliver(verdict)) return *status;
    // The watcher told the verdict and ends the process.
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
