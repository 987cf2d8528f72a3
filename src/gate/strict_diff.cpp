/*
 * Compares index.yml with the live layout line by line and words the difference for a verdict, a
 * diff excerpt and annotations. CompareStrict splits both texts, sets the equal head and tail
 * aside, has MarkKept line up the middle and turns the lines not kept into runs; the describing
 * functions only read the resulting StrictDiff. Framing (byte-order mark, CRLF, a missing final
 * line feed) is recorded apart from the lines. The lines are views into the caller's texts, which
 * must outlive the StrictDiff.
 */
#include "gate/strict_diff.h"

#include <algorithm>
#include <cstdint>

namespace gate {
namespace {

// Past this many inserted and removed lines the runs are not lined up one by
// one (the comparison's time and memory grow with its square).
constexpr std::size_t kMaxEdits = 2000;
constexpr std::size_t kContext = 3;

// Takes the mark and the carriage returns off before a line is stored, so that a file saved with
// CRLF still matches the live lines one for one.
void SplitReference(std::string_view text, StrictDiff& diff) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        diff.ByteOrderMark = true;
        text.remove_prefix(3);
    }
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            diff.FinalLineFeedMissing = true;
            diff.Reference.push_back(text);
            break;
        }
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
            // The line is not stored yet, so its number from 1 is the size plus one; the
            // post-increment lets only the first such line set it.
            if (diff.CrlfLines++ == 0) diff.FirstCrlfLine = diff.Reference.size() + 1;
        }
        diff.Reference.push_back(line);
        text.remove_prefix(end + 1);
    }
}

std::vector<std::string_view> SplitLive(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

using Lines = std::vector<std::string_view>;

// Marks the lines of a[aFrom, aTo) and b[bFrom, bTo) that a shortest edit
// script keeps (Myers' greedy algorithm); false when it needs more than
// kMaxEdits edits.
bool MarkKept(const Lines& a, std::size_t aFrom, std::size_t aTo, const Lines& b, std::size_t bFrom, std::size_t bTo,
              std::vector<bool>& keptA, std::vector<bool>& keptB) {
    const auto n = static_cast<std::int64_t>(aTo - aFrom);
    const auto m = static_cast<std::int64_t>(bTo - bFrom);
    // Removing all of a and adding all of b takes n + m edits, so the search fails only when
    // kMaxEdits is the smaller bound.
    const auto maxD = static_cast<std::int64_t>(std::min<std::size_t>(kMaxEdits, static_cast<std::size_t>(n + m)));
    // Shifts k from [-maxD - 1, maxD + 1] to an index from 0; the slot past each end is there
    // because trace copies from -d - 1 to d + 1. With maxD = 2 the offset is 3 and v has 7 slots.
    const std::int64_t offset = maxD + 1;
    std::vector<std::int64_t> v(static_cast<std::size_t>(2 * maxD + 3), 0);
    const auto at = [&](std::int64_t k) -> std::int64_t& { return v[static_cast<std::size_t>(k + offset)]; };
    // trace[d]: v for k in [-d-1, d+1] as it was when step d began.
    std::vector<std::vector<std::int64_t>> trace;
    std::int64_t found = -1;
    // Step d finds how far d edits reach on each diagonal k = x - y, so the first d to reach both
    // ends is the least number of edits. For a = x, y and b = y, step 0 stays at (0, 0); step 1
    // removes x on diagonal 1 and follows the equal y to (2, 1), the end.
    for (std::int64_t d = 0; d <= maxD && found < 0; ++d) {
        trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        // After d edits k has the parity of d, so a step never overwrites an entry that it still
        // has to read.
        for (std::int64_t k = -d; k <= d; k += 2) {
            // Either adds a line of b (from k + 1, x unchanged) or removes one of a (from k - 1, x
            // one further); a tie goes to the removal. At d = 0 the zero in at(1) gives the start
            // x = 0.
            std::int64_t x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
            std::int64_t y = x - k;
            while (x < n && y < m && a[aFrom + x] == b[bFrom + y]) ++x, ++y;
            at(k) = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    // Nothing is marked up to here, so on failure the whole middle stays unkept and CompareStrict
    // makes it one run.
    if (found < 0) return false;
    std::int64_t x = n;
    std::int64_t y = m;
    // Walks back from (n, m) to (0, 0), using the state each step began with. For x, y against y,
    // step 1 marks a's second line and b's first, and step 0 has nothing left to mark.
    for (std::int64_t d = found; d >= 0; --d) {
        const std::vector<std::int64_t>& was = trace[static_cast<std::size_t>(d)];
        const auto prev = [&](std::int64_t k) { return was[static_cast<std::size_t>(k + d + 1)]; };
        const std::int64_t k = x - y;
        std::int64_t prevK = 0;
        std::int64_t prevX = 0;
        if (d == 0) {
            prevX = 0;
            prevK = 0;
        } else {
            // Must be the same test as in the forward loop, ties included, or the walk leaves the
            // path that was found.
            prevK = (k == -d || (k != d && prev(k - 1) < prev(k + 1))) ? k + 1 : k - 1;
            prevX = prev(prevK);
        }
        const std::int64_t prevY = prevX - prevK;
        // The diagonal after the edit: lines kept on both sides.
        const std::int64_t startX = d == 0 ? 0 : (prevK == k + 1 ? prevX : prevX + 1);
        while (x > startX) {
            --x, --y;
            keptA[aFrom + static_cast<std::size_t>(x)] = true;
            keptB[bFrom + static_cast<std::size_t>(y)] = true;
        }
        x = prevX;
        y = prevY;
    }
    return true;
}

std::string Quoted(std::string_view line) { return "\"" + std::string(line) + "\""; }

std::string Count(std::size_t n, std::string_view what) {
    return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

// The kinds of framing, in the order of their first line: each with its text
// and the line it is at.
std::vector<LineMessage> FramingKinds(const StrictDiff& diff) {
    std::vector<LineMessage> kinds;
    if (diff.ByteOrderMark) kinds.push_back({1, "a byte-order mark"});
    if (diff.CrlfLines > 0) kinds.push_back({diff.FirstCrlfLine, "CRLF line ends"});
    if (diff.FinalLineFeedMissing) kinds.push_back({diff.Reference.size(), "a final line feed missing"});
    // Stable, so that a one-line file with a mark and no final line feed names the mark first.
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& l, const auto& r) { return l.Line < r.Line; });
    return kinds;
}

std::string JoinKinds(const std::vector<LineMessage>& kinds) {
    std::string text;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i > 0) text += i + 1 == kinds.size() ? " and " : ", ";
        text += kinds[i].Message;
    }
    return text;
}

// Moves each run that only adds or only removes lines past the same lines
// after it, as far as they go, so that a run reads as whole entries ("+  t:"
// then "+    i: c", not "+    i: c" then "+  t:" after an "    i: c" kept).
void SlideDown(StrictDiff& diff) {
    const Lines& a = diff.Reference;
    const Lines& b = diff.Live;
    for (std::size_t r = 0; r < diff.Runs.size(); ++r) {
        ChangedRun& run = diff.Runs[r];
        // A run that both removes and adds lines has no single side to slide, so it stays.
        if (run.RefCount > 0 && run.LiveCount > 0) continue;
        // The kept line after the run: a[keptA] == b[keptB], up to the next run.
        const auto nextRef = r + 1 < diff.Runs.size() ? diff.Runs[r + 1].RefFirst : a.size();
        for (;;) {
            const std::size_t keptA = run.RefFirst + run.RefCount;
            const std::size_t keptB = run.LiveFirst + run.LiveCount;
            if (keptA >= nextRef || keptA >= a.size() || keptB >= b.size()) break;
            const std::string_view first = run.RefCount > 0 ? a[run.RefFirst] : b[run.LiveFirst];
            if (first != a[keptA]) break;
            // The run's first line becomes kept and the kept line after it becomes its last, so
            // the counts stay: added lines x, t before a kept x turn into t, x.
            ++run.RefFirst;
            ++run.LiveFirst;
        }
    }
}

}  // namespace

StrictDiff CompareStrict(std::string_view reference, std::string_view live) {
    StrictDiff diff;
    SplitReference(reference, diff);
    diff.Live = SplitLive(live);
    const Lines& a = diff.Reference;
    const Lines& b = diff.Live;
    // The same first and last lines are kept as they are.
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    // Leaves out the lines already in head, or one line would be kept twice: for x against x, x,
    // head is 1, tail stays 0 and one live x is left over as added.
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    const std::size_t aTo = a.size() - tail;
    const std::size_t bTo = b.size() - tail;
    std::vector<bool> keptA(a.size(), false);
    std::vector<bool> keptB(b.size(), false);
    std::fill(keptA.begin(), keptA.begin() + static_cast<std::ptrdiff_t>(head), true);
    std::fill(keptB.begin(), keptB.begin() + static_cast<std::ptrdiff_t>(head), true);
    std::fill(keptA.begin() + static_cast<std::ptrdiff_t>(aTo), keptA.end(), true);
    std::fill(keptB.begin() + static_cast<std::ptrdiff_t>(bTo), keptB.end(), true);
    if (!MarkKept(a, head, aTo, b, head, bTo, keptA, keptB)) diff.Coarse = true;

    // The kept lines pair off in order; the others make the runs.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        // Depends on both sides having equally many kept lines in the same order. With one left
        // over, neither loop below would advance and empty runs would be added without end.
        if (i < a.size() && j < b.size() && keptA[i] && keptB[j]) {
            ++i, ++j;
            continue;
        }
        ChangedRun run{.RefFirst = i, .LiveFirst = j};
        while (i < a.size() && !keptA[i]) ++i;
        while (j < b.size() && !keptB[j]) ++j;
        run.RefCount = i - run.RefFirst;
        run.LiveCount = j - run.LiveFirst;
        diff.OnlyReference += run.RefCount;
        diff.OnlyLive += run.LiveCount;
        diff.Runs.push_back(run);
    }
    SlideDown(diff);
    return diff;
}

std::string DescribeDifference(const StrictDiff& diff) {
    const std::vector<LineMessage> kinds = FramingKinds(diff);
    if (diff.SameLines()) {
        if (kinds.empty()) return "index.yml is the live layout";
        std::string text =
            "index.yml is the live layout but for " + JoinKinds(kinds) + ", which the export does not write";
        // Several kinds, or several CRLF lines, make it "the first"; a single place is named by
        // its line alone.
        text += kinds.size() > 1 || diff.CrlfLines > 1 ? ": the first at line " : ": at line ";
        return text + std::to_string(kinds.front().Line);
    }
    const ChangedRun& first = diff.Runs.front();
    std::string text = "the live layout differs from index.yml: " + Count(diff.OnlyReference, "line") +
                       " only in index.yml, " + std::to_string(diff.OnlyLive) + " only live; the first at line " +
                       std::to_string(first.Line()) + ": ";
    if (first.RefCount > 0) {
        text += Quoted(diff.Reference[first.RefFirst]) + " only in index.yml";
    } else {
        text += Quoted(diff.Live[first.LiveFirst]) + " only live";
    }
    if (!kinds.empty()) {
        text += "; besides, " + JoinKinds(kinds) + (kinds.size() > 1 ? ", the first at line " : " at line ") +
                std::to_string(kinds.front().Line);
    }
    return text;
}

std::vector<std::string> DiffExcerpt(const StrictDiff& diff, std::size_t maxLines) {
    std::vector<std::string> out;
    // These two lines go straight to out and do not count against maxLines; hunk headers do.
    if (!diff.SameLines()) {
        out.push_back("--- index.yml");
        out.push_back("+++ live layout");
    }
    std::size_t written = 0;
    std::size_t left = 0;  // diff lines not written
    const auto emit = [&](std::string line) {
        if (written < maxLines) {
            out.push_back(std::move(line));
            ++written;
        } else {
            ++left;
        }
    };
    for (std::size_t r = 0; r < diff.Runs.size();) {
        // A hunk: runs whose context lines touch, with kContext lines around.
        std::size_t last = r;
        // Measures from the end of the last run taken in, so a chain of near runs grows one hunk:
        // a run ending before index 10 takes in one at 16 but not one at 17.
        while (last + 1 < diff.Runs.size() &&
               diff.Runs[last + 1].RefFirst <= diff.Runs[last].RefFirst + diff.Runs[last].RefCount + 2 * kContext) {
            ++last;
        }
        const ChangedRun& from = diff.Runs[r];
        const ChangedRun& to = diff.Runs[last];
        const std::size_t before = std::min(kContext, from.RefFirst);
        const std::size_t aStart = from.RefFirst - before;
        // The same count fits both sides, since the lines right before a hunk's first run are
        // kept; so are those right after its last.
        const std::size_t bStart = from.LiveFirst - before;
        const std::size_t after = std::min(kContext, diff.Reference.size() - (to.RefFirst + to.RefCount));
        const std::size_t aEnd = to.RefFirst + to.RefCount + after;
        const std::size_t bEnd = to.LiveFirst + to.LiveCount + after;
        // Start 4 with 2 lines gives "5,2"; with none, "4,0".
        const auto range = [](std::size_t start, std::size_t count) {
            // An empty range names the line before it.
            return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
        };
        emit("@@ -" + range(aStart, aEnd - aStart) + " +" + range(bStart, bEnd - bStart) + " @@");
        std::size_t a = aStart;
        for (std::size_t k = r; k <= last; ++k) {
            const ChangedRun& run = diff.Runs[k];
            for (; a < run.RefFirst; ++a) emit(" " + std::string(diff.Reference[a]));
            for (std::size_t i = 0; i < run.RefCount; ++i) emit("-" + std::string(diff.Reference[run.RefFirst + i]));
            for (std::size_t i = 0; i < run.LiveCount; ++i) emit("+" + std::string(diff.Live[run.LiveFirst + i]));
            a = run.RefFirst + run.RefCount;
        }
        for (; a < aEnd; ++a) emit(" " + std::string(diff.Reference[a]));
        r = last + 1;
    }
    // Goes around emit, as do the notes below, so they appear even when maxLines is used up.
    if (left > 0) out.push_back("... " + Count(left, "more line") + " of the difference");
    if (diff.Coarse) {
        out.push_back("(more than " + std::to_string(kMaxEdits) +
                      " lines differ: the lines from the first difference to the last are shown as one change)");
    }
    if (diff.ByteOrderMark) out.push_back("index.yml line 1: begins with a UTF-8 byte-order mark");
    if (diff.CrlfLines > 0) {
        out.push_back("index.yml line " + std::to_string(diff.FirstCrlfLine) + ": " + Count(diff.CrlfLines, "line") +
                      " from here end in CRLF");
    }
    if (diff.FinalLineFeedMissing) {
        out.push_back("index.yml line " + std::to_string(diff.Reference.size()) + ": the last line has no line feed");
    }
    return out;
}

std::vector<LineMessage> DifferenceMessages(const StrictDiff& diff) {
    std::vector<LineMessage> messages;
    // A line after the last one is shown at the last.
    const auto shown = [&](std::size_t line) {
        return std::max<std::size_t>(1, std::min(line, diff.Reference.size()));
    };
    for (const ChangedRun& run : diff.Runs) {
        std::string text = "strict gate: ";
        if (run.RefCount > 0 && run.LiveCount > 0) {
            text += Count(run.RefCount, "line") + " only in index.yml here, " + std::to_string(run.LiveCount) +
                    " only live instead; the first: " + Quoted(diff.Reference[run.RefFirst]) + ", live " +
                    Quoted(diff.Live[run.LiveFirst]);
        } else if (run.RefCount > 0) {
            text += Count(run.RefCount, "line") +
                    " only in index.yml from here; the first: " + Quoted(diff.Reference[run.RefFirst]);
        } else {
            text += Count(run.LiveCount, "line") +
                    " only live, which would stand here; the first: " + Quoted(diff.Live[run.LiveFirst]);
        }
        messages.push_back({shown(run.Line()), std::move(text)});
    }
    for (const LineMessage& kind : FramingKinds(diff)) {
        messages.push_back({shown(kind.Line), "strict gate: " + kind.Message + ", which the export does not write"});
    }
    // Merges the runs and the framing, added as two groups, by line; at the same line a run comes
    // before framing.
    std::stable_sort(messages.begin(), messages.end(), [](const auto& l, const auto& r) { return l.Line < r.Line; });
    return messages;
}

}  // namespace gate
