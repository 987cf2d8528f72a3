// The value forms of connection-string parameters: boolean, duration,
// 64-bit integer and percent-decoded text. Error messages show a value
// double-quoted with backslash escapes (util::Quote).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace connstr {

// "1", "true", "TRUE", "True" and "0", "false", "FALSE", "False"; anything
// else gives nothing.
std::optional<bool> ReadBool(std::string_view value);

// ReadBool, failing with "invalid bool value: " and the value as written.
util::Result<bool> ParseBool(std::string_view value);

// An optional sign, then "0" or groups of a decimal number (with optional
// fraction) and a unit: ns, us, µs, μs, ms, s, m, h. The sum must fit a
// signed 64-bit count of nanoseconds. Errors name the value.
util::Result<std::chrono::nanoseconds> ParseDuration(std::string_view value);

// An optional sign and decimal digits within signed 64-bit range. Errors name
// the value and say whether its syntax or its range is wrong.
util::Result<std::int64_t> ParseInt64(std::string_view value);

// Percent-decoding of a query component: "%XY" gives that byte, '+' a space.
// A '%' without two hexadecimal digits after it fails with
// "invalid URL escape " and the escape (at most three bytes) quoted.
util::Result<std::string> DecodeQueryComponent(std::string_view value);

}  // namespace connstr
