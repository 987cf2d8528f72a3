#include <cstdlib>

#include "util/platform/platform.h"

#ifdef IDX_COVERAGE
// gcc's coverage runtime: writes the counters, which it otherwise writes only
// at a normal exit.
extern "C" void __gcov_dump(void);
#endif

namespace util::platform {

void ExitAtOnce(int status) {
#ifdef IDX_COVERAGE
    __gcov_dump();
#endif
    std::_Exit(status);  // LCOV_EXCL_LINE: its count comes after the counters were written
}

}  // namespace util::platform
