// Prints the arguments that CommandLineArguments gives this process, one per
// line in hexadecimal, so that a test can start it with a command line of its
// own and compare the bytes.
#include <string>

#include "util/platform/platform.h"

int main(int argc, char** argv) {
    static const char kDigits[] = "0123456789abcdef";
    for (const std::string& arg : util::platform::CommandLineArguments(argc, argv)) {
        std::string line;
        for (unsigned char c : arg) {
            line += kDigits[c >> 4];
            line += kDigits[c & 15];
        }
        line += '\n';
        util::platform::WriteStream(util::platform::Stream::Out, line);
    }
    return 0;
}
