/*
 * Turns the outcome of database openings and statements into coloured log entries on standard
 * output. Trace picks at most one format by error, duration and level; the Format functions build
 * the text without writing it, and Write adds the time stamp and line breaks through FrameEntry.
 * The level checks compare LogLevel values by order, so a higher level lets more through.
 */
#include "util/db/statement_log.h"

#include <cstdio>

#include "util/log.h"
#include "util/platform/platform.h"
#include "util/source_location.h"

namespace db {
namespace {

// Terminal escape sequences: a colour stays in force until the next one or a reset, so their order
// within a message matters.
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kYellow = "\x1b[33m";
constexpr std::string_view kMagenta = "\x1b[35m";
constexpr std::string_view kBlueBold = "\x1b[34;1m";
constexpr std::string_view kMagentaBold = "\x1b[35;1m";
constexpr std::string_view kRedBold = "\x1b[31;1m";

std::string Milliseconds(std::chrono::nanoseconds elapsed) {
    char buf[64];
    // 1234567 ns gives "1.235". Even the largest 64-bit count needs only 17 characters here, well
    // within the buffer.
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(elapsed.count()) / 1e6);
    return buf;
}

// Concatenates pieces without intermediate copies.
template <class... Pieces>
std::string Join(const Pieces&... pieces) {
    std::string out;
    // Adds up all the lengths first, so the appends below need no reallocation. Temporaries passed
    // as pieces, such as the result of Milliseconds, live until the call's full expression ends.
    out.reserve((std::string_view(pieces).size() + ...));
    (out.append(std::string_view(pieces)), ...);
    return out;
}

// An error's text (a server's message, which may span lines) as standard
// output shows it: on a console in its ConsoleText form, else unchanged.
std::string ShownError(const util::Error& error) {
    return util::ConsoleSafe(util::platform::Stream::Out, error.Message, util::ConsoleLines::Keep);
}

}  // namespace

std::string FormatOpeningFailure(std::string_view location, std::string_view error) {
    return Join(kMagenta, location, "\n", kReset, kRed, "[error] ", kReset, "failed to initialize database, got error ",
                error);
}

std::string FormatErrorTrace(std::string_view location, std::string_view error, std::chrono::nanoseconds elapsed,
                             std::string_view rows, std::string_view sql) {
    // Without the colours, the second line reads like "[1.235ms] [rows:-] SELECT 1".
    return Join(kRedBold, location, " ", kMagentaBold, error, "\n", kReset, kYellow, "[", Milliseconds(elapsed), "ms] ",
                kBlueBold, "[rows:", rows, "]", kReset, " ", sql);
}

std::string FormatSlowTrace(std::string_view location, std::chrono::milliseconds threshold,
                            std::chrono::nanoseconds elapsed, std::string_view rows, std::string_view sql) {
    // A threshold of 200 ms gives "SLOW SQL >= 200ms". The statement itself is coloured in this
    // format, hence the reset at the very end; the other traces reset before it.
    const std::string slow = "SLOW SQL >= " + std::to_string(threshold.count()) + "ms";
    return Join(kGreen, location, " ", kYellow, slow, "\n", kReset, kRedBold, "[", Milliseconds(elapsed), "ms] ",
                kYellow, "[rows:", rows, "]", kMagenta, " ", sql, kReset);
}

std::string FormatInfoTrace(std::string_view location, std::chrono::nanoseconds elapsed, std::string_view rows,
                            std::string_view sql) {
    return Join(kGreen, location, "\n", kReset, kYellow, "[", Milliseconds(elapsed), "ms] ", kBlueBold, "[rows:", rows,
                "]", kReset, " ", sql);
}

std::string FrameEntry(std::chrono::system_clock::time_point when, std::string_view message) {
    std::string entry = Join(std::string_view("\r\n"), util::FormatLocalDateTime(when), " ", message);
    // The entry ends in a newline without doubling one that the message already has. The empty
    // test must come first, since back() on an empty view is undefined.
    if (message.empty() || message.back() != '\n') entry += '\n';
    return entry;
}

void StatementLogger::Write(std::string_view message) const {
    // The framed entry is passed on whole in a single call, not piece by piece.
    util::platform::WriteStream(util::platform::Stream::Out, FrameEntry(std::chrono::system_clock::now(), message));
}

void StatementLogger::OpeningFailure(const std::source_location& where, const util::Error& error) const {
    if (settings_.Level < LogLevel::Error) return;
    Write(FormatOpeningFailure(util::FormatSourceLocation(where), ShownError(error)));
}

void StatementLogger::Trace(const std::source_location& where, std::chrono::nanoseconds elapsed, std::string_view sql,
                            std::string_view rows, const util::Error* error) const {
    // Leaves before the location is formatted, so a silent logger does almost no work per
    // statement.
    if (settings_.Level <= LogLevel::Silent) return;
    const std::string location = util::FormatSourceLocation(where);
    // The error is tested first, so a statement that is both slow and failed is reported once, as
    // an error. A slow one below Warn level writes nothing: it does not fall through to the info
    // format.
    if (error != nullptr) {
        if (settings_.Level >= LogLevel::Error) {
            Write(FormatErrorTrace(location, ShownError(*error), elapsed, rows, sql));
        }
    } else if (elapsed > settings_.SlowThreshold) {
        if (settings_.Level >= LogLevel::Warn) {
            Write(FormatSlowTrace(location, settings_.SlowThreshold, elapsed, rows, sql));
        }
    } else if (settings_.Level >= LogLevel::Info) {
        Write(FormatInfoTrace(location, elapsed, rows, sql));
    }
}

// The logger that the functions in database.cpp write to. It is const and default-constructed, so
// its level and slow threshold are the defaults of its settings.
const StatementLogger StatementLog{};

}  // namespace db
