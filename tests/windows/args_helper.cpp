// Prints the arguments that CommandLineArguments gives this process, one per
// line in hexadecimal, so that a test can start it with a command line of its
// own and compare the bytes.
#include <string>

#include "support/hex.h"
#include "util/platform/platform.h"

int main(int argc, char** argv) {
    for (const std::string& arg : util::platform::CommandLineArguments(argc, argv)) {
        const std::string line = testsupport::ToHex(arg) + '\n';
        util::platform::WriteStream(util::platform::Stream::Out, line);
    }
    return 0;
}
