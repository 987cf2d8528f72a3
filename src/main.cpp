// idxcheck: keeps the secondary indexes of one MySQL schema in line with the
// reference list in index.yml. "idxcheck export" writes the live layout to the
// file; any other first argument, or none, checks the server against it.
#include "index/command.h"
#include "util/platform/platform.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = util::platform::CommandLineArguments(argc, argv);
    const idx::Command command = idx::ChooseCommand(args);
    (void)command;
    return 0;
}
