// The strict gate's comparison: index.yml's bytes against the export's text
// of the live layout, line by line, and what the first difference is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gate {

// A run of changed lines: Reference[RefFirst, RefFirst + RefCount) stands
// where the live layout has Live[LiveFirst, LiveFirst + LiveCount). Between
// two runs the lines are the same on both sides.
struct ChangedRun {
    std::size_t RefFirst = 0;
    std::size_t RefCount = 0;
    std::size_t LiveFirst = 0;
    std::size_t LiveCount = 0;
    // The line of index.yml (from 1) where the run begins, or where its live
    // lines would stand.
    std::size_t Line() const { return RefFirst + 1; }
};

struct StrictDiff {
    // The lines without their line ends (and the first without a byte-order
    // mark); the live ones from the export, which ends each with a line feed.
    std::vector<std::string_view> Reference;
    std::vector<std::string_view> Live;
    std::vector<ChangedRun> Runs;
    std::size_t OnlyReference = 0;  // lines of index.yml the live layout lacks
    std::size_t OnlyLive = 0;       // lines of the live layout index.yml lacks
    // More changes than the comparison lines up one by one: the lines
    // between the first and the last change make one run.
    bool Coarse = false;
    // What the export never writes: a UTF-8 byte-order mark, lines that end
    // in CRLF, a last line without a line feed.
    bool ByteOrderMark = false;
    std::size_t CrlfLines = 0;
    std::size_t FirstCrlfLine = 0;  // from 1; 0 when none
    bool FinalLineFeedMissing = false;

    bool SameLines() const { return Runs.empty(); }
    bool Framed() const { return ByteOrderMark || CrlfLines > 0 || FinalLineFeedMissing; }
};

// Compares the two texts, which the diff refers to and must outlive it.
StrictDiff CompareStrict(std::string_view reference, std::string_view live);

// The strict gate's verdict text, for texts that differ: the counts of lines,
// the first difference by its line in index.yml and what it is.
std::string DescribeDifference(const StrictDiff& diff);

// The difference as a unified diff ("--- index.yml", "+++ live layout", hunks
// with three lines of context), at most `maxLines` lines of it, then notes
// on the line ends and the byte-order mark.
std::vector<std::string> DiffExcerpt(const StrictDiff& diff, std::size_t maxLines = 200);

// One annotation message per changed run and per kind of framing, each with
// its line of index.yml.
struct LineMessage {
    std::size_t Line = 0;
    std::string Message;
};
std::vector<LineMessage> DifferenceMessages(const StrictDiff& diff);

}  // namespace gate
