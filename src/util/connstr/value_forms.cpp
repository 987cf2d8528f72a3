/*
 * Converts one parameter value at a time, each reader taking the whole text and giving a value or
 * an error. Nothing is trimmed, so a stray space makes a number or duration fail. Both number
 * readers build an unsigned magnitude, test it against limits around 2^63 and apply the sign last,
 * because the most negative value has no positive counterpart in 64 signed bits. No state is kept
 * between calls.
 */
#include "util/connstr/value_forms.h"

#include <array>
#include <cstddef>

#include "util/quote.h"

namespace connstr {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Units of a duration, in nanoseconds. Both spellings of the micro sign:
// U+00B5 (MICRO SIGN) and U+03BC (GREEK SMALL LETTER MU).
struct DurationUnit {
    std::string_view Name;
    std::uint64_t Nanos;
};
// ParseDuration divides by Nanos, so no row may hold zero there.
constexpr std::array<DurationUnit, 8> kDurationUnits{{
    {"ns", 1},
    {"us", 1'000},
    {"\xC2\xB5s", 1'000},
    {"\xCE\xBCs", 1'000},
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60ULL * 1'000'000'000},
    {"h", 3600ULL * 1'000'000'000},
}};

// 2^63: the magnitude of the most negative signed 64-bit value; one more
// than the largest positive one.
constexpr std::uint64_t kMagnitudeLimit = std::uint64_t{1} << 63;

util::Error DurationError(std::string_view value, std::string_view reason) {
    return util::Error("invalid duration " + util::Quote(value) + ": " + std::string(reason));
}

}  // namespace

// Kept apart from ParseBool for the tls parameter, where a word that is no boolean is not yet an
// error.
std::optional<bool> ReadBool(std::string_view value) {
    if (value == "1" || value == "true" || value == "TRUE" || value == "True") return true;
    if (value == "0" || value == "false" || value == "FALSE" || value == "False") return false;
    return std::nullopt;
}

util::Result<bool> ParseBool(std::string_view value) {
    if (auto b = ReadBool(value)) return *b;
    return util::Error("invalid bool value: " + std::string(value));
}

util::Result<std::chrono::nanoseconds> ParseDuration(std::string_view value) {
    std::string_view s = value;
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Zero alone needs no unit, signed or not; "00" and "0.0" go on into the loop and fail for
    // want of one.
    if (s == "0") return std::chrono::nanoseconds{0};
    if (s.empty()) return DurationError(value, "expected a number and a unit");

    std::uint64_t total = 0;
    // Each round takes one number with its unit and adds it: "1h30m" adds 3,600,000,000,000 and
    // 1,800,000,000,000 to give 5,400,000,000,000. Units may come in any order and may repeat.
    while (!s.empty()) {
        // The whole part; more digits than the range allows is an overflow.
        std::uint64_t whole = 0;
        bool haveWhole = false;
        while (!s.empty() && IsDigit(s.front())) {
            const auto digit = static_cast<std::uint64_t>(s.front() - '0');
            // Tested before multiplying, so that the product still fits 64 unsigned bits; the test
            // after it catches a last digit that goes past 2^63.
            if (whole > kMagnitudeLimit / 10) return DurationError(value, "out of range");
            whole = whole * 10 + digit;
            if (whole > kMagnitudeLimit) return DurationError(value, "out of range");
            haveWhole = true;
            s.remove_prefix(1);
        }
        // The fraction; digits beyond what 64 bits hold only lose precision.
        std::uint64_t fraction = 0;
        double scale = 1;
        bool haveFraction = false;
        if (!s.empty() && s.front() == '.') {
            s.remove_prefix(1);
            bool saturated = false;
            while (!s.empty() && IsDigit(s.front())) {
                haveFraction = true;
                const auto digit = static_cast<std::uint64_t>(s.front() - '0');
                s.remove_prefix(1);
                // Once a digit no longer fits, the rest are read but dropped and scale stops
                // growing, since taking a later digit would give it the wrong place value.
                if (saturated || fraction > (kMagnitudeLimit - 1) / 10) {
                    saturated = true;
                    continue;
                }
                const std::uint64_t next = fraction * 10 + digit;
                if (next > kMagnitudeLimit) {
                    saturated = true;
                    continue;
                }
                fraction = next;
                scale *= 10;
            }
        }
        // Digits on one side of the point are enough: "1.s" and ".5s" pass, ".s" does not.
        if (!haveWhole && !haveFraction) return DurationError(value, "expected a number");

        // The unit runs up to the next digit or '.'.
        std::size_t unitLength = 0;
        while (unitLength < s.size() && s[unitLength] != '.' && !IsDigit(s[unitLength])) ++unitLength;
        // Whatever is neither digit nor '.' belongs to the unit, a sign included, so "1h-5m" fails
        // with the unknown unit "h-".
        const std::string_view unitName = s.substr(0, unitLength);
        s.remove_prefix(unitLength);
        if (unitName.empty()) return DurationError(value, "missing unit");
        const DurationUnit* unit = nullptr;
        for (const DurationUnit& u : kDurationUnits) {
            if (u.Name == unitName) unit = &u;
        }
        if (unit == nullptr) {
            return DurationError(value, "unknown unit " + util::Quote(unitName));
        }

        if (whole > kMagnitudeLimit / unit->Nanos) return DurationError(value, "out of range");
        std::uint64_t group = whole * unit->Nanos;
        // For "1.5s" fraction is 5 and scale 10, so 5 * (1,000,000,000 / 10) adds 500,000,000. The
        // cast cuts off parts of a nanosecond: "0.5ns" gives 0.
        if (fraction > 0) {
            group +=
                static_cast<std::uint64_t>(static_cast<double>(fraction) * (static_cast<double>(unit->Nanos) / scale));
            if (group > kMagnitudeLimit) return DurationError(value, "out of range");
        }
        total += group;
        if (total > kMagnitudeLimit) return DurationError(value, "out of range");
    }
    if (negative) {
        // -2^63 is representable: negate in unsigned arithmetic.
        return std::chrono::nanoseconds{static_cast<std::int64_t>(~total + 1)};
    }
    if (total > kMagnitudeLimit - 1) return DurationError(value, "out of range");
    return std::chrono::nanoseconds{static_cast<std::int64_t>(total)};
}

util::Result<std::int64_t> ParseInt64(std::string_view value) {
    std::string_view digits = value;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // The whole text is checked before any arithmetic, so a long number with a stray letter is a
    // syntax error, not a range error. A lone sign fails too.
    bool syntaxOk = !digits.empty();
    for (char c : digits) syntaxOk = syntaxOk && IsDigit(c);
    if (!syntaxOk) return util::Error("invalid integer " + util::Quote(value) + ": invalid syntax");

    const std::uint64_t limit = negative ? kMagnitudeLimit : kMagnitudeLimit - 1;
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // The range test is rearranged so that it cannot overflow itself. At magnitude
        // 922337203685477580 with the positive limit, a 7 gives the bound 922337203685477580 and
        // passes, while an 8 gives 922337203685477579 and fails.
        if (magnitude > (limit - digit) / 10) {
            return util::Error("invalid integer " + util::Quote(value) + ": value out of range");
        }
        magnitude = magnitude * 10 + digit;
    }
    return negative ? static_cast<std::int64_t>(~magnitude + 1) : static_cast<std::int64_t>(magnitude);
}

util::Result<std::string> DecodeQueryComponent(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // The length test comes first and keeps both look-aheads inside the text.
            if (i + 2 >= value.size() || HexValue(value[i + 1]) < 0 || HexValue(value[i + 2]) < 0) {
                return util::Error("invalid URL escape " + util::Quote(value.substr(i, 3)));
            }
            // "%2F" gives 2 * 16 + 15 = 47, a '/'. Output is not decoded again, so "%252F" becomes
            // "%2F".
            out += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace connstr
