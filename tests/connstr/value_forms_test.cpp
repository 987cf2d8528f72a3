/*
 * Covers four text parsers: booleans, durations, 64-bit integers and URL query components. The
 * tests walk tables of literals, check ok() first and then compare the parsed value or the
 * complete error message. Wording, quoting and the choice between kinds of error are therefore
 * fixed here too, and a changed message needs its rows changed with it.
 */
#include "util/connstr/value_forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

using std::chrono::nanoseconds;

TEST(ReadBool, EightSpellingsOnly) {
    for (const char* v : {"1", "true", "TRUE", "True"}) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(connstr::ParseBool(v).ok());
        EXPECT_TRUE(connstr::ParseBool(v).value());
    }
    for (const char* v : {"0", "false", "FALSE", "False"}) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(connstr::ParseBool(v).ok());
        EXPECT_FALSE(connstr::ParseBool(v).value());
    }
    // Words pass in all-lower, all-upper or capitalised form, so mixed case such as "tRUE" is
    // refused, as are surrounding blanks. The message repeats the value without quotes.
    for (const char* v : {"yes", "tRUE", "fALSE", "", " 1", "1 ", "2", "on", "t"}) {
        SCOPED_TRACE(v);
        auto r = connstr::ParseBool(v);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().Message, std::string("invalid bool value: ") + v);
    }
}

TEST(ParseDuration, AcceptedForms) {
    constexpr std::int64_t kSecond = 1'000'000'000;
    struct Case {
        const char* Value;
        std::int64_t Nanos;
    };
    // Parts add up: "1h1m1s1ms1us1ns" is 3600 + 60 + 1 seconds plus 1,000,000 + 1,000 + 1
    // nanoseconds. Digits may be absent on one side of the point, as in ".5s" and "1.s". A single
    // 0, signed or not, is accepted without a unit.
    const Case cases[] = {
        {"0", 0},
        {"+0", 0},
        {"-0", 0},
        {"0s", 0},
        {"1ns", 1},
        {"1us", 1'000},
        {"1\xC2\xB5s", 1'000},  // U+00B5 MICRO SIGN
        {"1\xCE\xBCs", 1'000},  // U+03BC GREEK SMALL LETTER MU
        {"500ms", 500'000'000},
        {"30s", 30 * kSecond},
        {"-1s", -kSecond},
        {"+5s", 5 * kSecond},
        {"1m30s", 90 * kSecond},
        {"1.5h", 5400 * kSecond},
        {".5s", kSecond / 2},
        {"1.s", kSecond},
        {"1.000000001s", kSecond + 1},
        {"0.1ns", 0},  // below one nanosecond is dropped
        {"1h1m1s1ms1us1ns", 3661 * kSecond + 1'001'001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        auto r = connstr::ParseDuration(c.Value);
        ASSERT_TRUE(r.ok()) << r.error().Message;
        EXPECT_EQ(r.value(), nanoseconds(c.Nanos));
    }
}

TEST(ParseDuration, SignedSixtyFourBitLimits) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* Value;
        std::int64_t Nanos;
    };
    // The last two rows reach the limits by summing parts: 2562047h is 9,223,369,200 s, 47m adds
    // 2,820 s, and 16.854775807s completes 9223372036.854775807 s, the largest count. The negative
    // limit lies one nanosecond further from zero, so its magnitude does not fit a signed 64-bit
    // integer before the sign is applied.
    const Case cases[] = {
        {"9223372036854775807ns", kMax},
        {"-9223372036854775808ns", kMin},
        {"2562047h47m16.854775807s", kMax},
        {"-2562047h47m16.854775808s", kMin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        auto r = connstr::ParseDuration(c.Value);
        ASSERT_TRUE(r.ok()) << r.error().Message;
        EXPECT_EQ(r.value(), nanoseconds(c.Nanos));
    }
}

TEST(ParseDuration, RefusalsNameTheValue) {
    struct Case {
        const char* Value;
        const char* Message;
    };
    // A unit is the text up to the next digit or point, which is why "1h-1s" reports "h-" and
    // "1e3s" reports "e". The range applies to the sum as well: 5000000000000000000ns fits alone,
    // but two of them make 10^19, above the limit of about 9.22 * 10^18.
    const Case cases[] = {
        {"30", R"(invalid duration "30": missing unit)"},
        {"00", R"(invalid duration "00": missing unit)"},
        {"1.5", R"(invalid duration "1.5": missing unit)"},
        {"1h30", R"(invalid duration "1h30": missing unit)"},
        {"", R"(invalid duration "": expected a number and a unit)"},
        {"-", R"(invalid duration "-": expected a number and a unit)"},
        {"+", R"(invalid duration "+": expected a number and a unit)"},
        {"s", R"(invalid duration "s": expected a number)"},
        {".s", R"(invalid duration ".s": expected a number)"},
        {".", R"(invalid duration ".": expected a number)"},
        {"1h-1s", R"(invalid duration "1h-1s": unknown unit "h-")"},
        {"1h.s", R"(invalid duration "1h.s": expected a number)"},
        {"--1s", R"(invalid duration "--1s": expected a number)"},
        {" 1s", R"(invalid duration " 1s": expected a number)"},
        {"1d", R"(invalid duration "1d": unknown unit "d")"},
        {"1S", R"(invalid duration "1S": unknown unit "S")"},
        {"1 s", R"(invalid duration "1 s": unknown unit " s")"},
        {"1sec", R"(invalid duration "1sec": unknown unit "sec")"},
        {"1e3s", R"(invalid duration "1e3s": unknown unit "e")"},
        {"9223372036854775808ns", R"(invalid duration "9223372036854775808ns": out of range)"},
        {"-9223372036854775809ns", R"(invalid duration "-9223372036854775809ns": out of range)"},
        {"2562048h", R"(invalid duration "2562048h": out of range)"},
        {"2562047h48m", R"(invalid duration "2562047h48m": out of range)"},
        {"99999999999999999999ns", R"(invalid duration "99999999999999999999ns": out of range)"},
        {"5000000000000000000ns5000000000000000000ns",
         R"(invalid duration "5000000000000000000ns5000000000000000000ns": out of range)"},
        {"1\x01s", R"(invalid duration "1\x01s": unknown unit "\x01s")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        auto r = connstr::ParseDuration(c.Value);
        // count() is reached only if parsing succeeds against expectation, when there is a value
        // to print.
        ASSERT_FALSE(r.ok()) << r.value().count();
        EXPECT_EQ(r.error().Message, c.Message);
    }
}

TEST(ParseInt64, SyntaxAndRange) {
    struct Good {
        const char* Value;
        std::int64_t Want;
    };
    // Leading zeros do not switch to octal, so "007" is 7, and a plus sign is allowed.
    const Good good[] = {
        {"0", 0},
        {"4194304", 4194304},
        {"-1", -1},
        {"+5", 5},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const Good& c : good) {
        SCOPED_TRACE(c.Value);
        auto r = connstr::ParseInt64(c.Value);
        ASSERT_TRUE(r.ok()) << r.error().Message;
        EXPECT_EQ(r.value(), c.Want);
    }
    struct Bad {
        const char* Value;
        const char* Message;
    };
    // Syntax is judged ahead of range: "99999999999999999999x" is too large as well, yet the
    // trailing x makes it invalid syntax. A parser that stopped at the first overflowing digit
    // would give the other message.
    const Bad bad[] = {
        {"", R"(invalid integer "": invalid syntax)"},
        {"+", R"(invalid integer "+": invalid syntax)"},
        {"-", R"(invalid integer "-": invalid syntax)"},
        {"4M", R"(invalid integer "4M": invalid syntax)"},
        {" 1", R"(invalid integer " 1": invalid syntax)"},
        {"1_000", R"(invalid integer "1_000": invalid syntax)"},
        {"0x10", R"(invalid integer "0x10": invalid syntax)"},
        {"1.0", R"(invalid integer "1.0": invalid syntax)"},
        {"99999999999999999999x", R"(invalid integer "99999999999999999999x": invalid syntax)"},
        {"9223372036854775808", R"(invalid integer "9223372036854775808": value out of range)"},
        {"-9223372036854775809", R"(invalid integer "-9223372036854775809": value out of range)"},
        {"99999999999999999999", R"(invalid integer "99999999999999999999": value out of range)"},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.Value);
        auto r = connstr::ParseInt64(c.Value);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().Message, c.Message);
    }
}

TEST(DecodeQueryComponent, EscapesAndPlus) {
    struct Good {
        const char* Value;
        // A std::string rather than a C string, because a decoded result may hold a zero byte: the
        // "%00x" row needs its length of 2 spelled out.
        std::string Want;
    };
    const Good good[] = {
        {"", ""},
        {"plain", "plain"},
        {"a+b", "a b"},
        {"%2B", "+"},
        {"%41%62", "Ab"},
        {"%2f%2F", "//"},
        {"%27TRADITIONAL%27", "'TRADITIONAL'"},
        {"%00x", std::string("\0x", 2)},
        {"%E4%B8%AD", "\xE4\xB8\xAD"},
        {"a=b,c", "a=b,c"},
    };
    for (const Good& c : good) {
        SCOPED_TRACE(c.Value);
        auto r = connstr::DecodeQueryComponent(c.Value);
        ASSERT_TRUE(r.ok()) << r.error().Message;
        EXPECT_EQ(r.value(), c.Want);
    }
    struct Bad {
        const char* Value;
        const char* Message;
    };
    // The message quotes at most three bytes from the faulty percent sign on, so "%zz1" shows
    // "%zz" and "abc%" shows only "%". Those bytes are then escaped for display: a complete UTF-8
    // character stays readable, while one cut short by the limit appears as hex escapes.
    const Bad bad[] = {
        {"%", R"(invalid URL escape "%")"},
        {"abc%", R"(invalid URL escape "%")"},
        {"%4", R"(invalid URL escape "%4")"},
        {"%zz1", R"(invalid URL escape "%zz")"},
        {"ab%4g", R"(invalid URL escape "%4g")"},
        {"%%41", R"(invalid URL escape "%%4")"},
        {"%41%", R"(invalid URL escape "%")"},
        {"%\"x", R"(invalid URL escape "%\"x")"},
        {"%\\", R"(invalid URL escape "%\\")"},
        {"%\n", R"(invalid URL escape "%\n")"},
        {"%\xC3\xA9", "invalid URL escape \"%\xC3\xA9\""},       // é: one whole character
        {"%\xE4\xB8\xAD", R"(invalid URL escape "%\xe4\xb8")"},  // 中 cut after two bytes
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.Value);
        auto r = connstr::DecodeQueryComponent(c.Value);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().Message, c.Message);
    }
}

}  // namespace
