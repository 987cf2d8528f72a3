// Standard output taken for one kind of line alone (the CI gate's verdict),
// with every write of it checked.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/result.h"

namespace util::platform {

// Takes the standard output the process was started with for the caller
// alone: gives a handle to it, and from then on what is written to
// Stream::Out goes to standard error. A standard output that is closed or
// cannot be taken gives an error ("standard output: Bad file descriptor");
// Stream::Out goes to standard error all the same.
Result<std::intptr_t> TakeStandardOutput();

// Writes all of the bytes to the taken standard output. An error says why
// ("write standard output: No space left on device").
Status WriteTakenOutput(std::intptr_t handle, std::string_view bytes);

}  // namespace util::platform
