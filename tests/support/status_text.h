// The message of a failed Result as a test compares it: "" when it holds a
// value. Header only.
#pragma once

#include <string>

#include "util/result.h"

namespace testsupport {

template <class T>
std::string ErrorText(const util::Result<T>& result) {
    return result.ok() ? std::string() : result.error().Message;
}

}  // namespace testsupport
