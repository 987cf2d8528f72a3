/*
 * Maps the argument list to a command; later arguments are ignored.
 */
#include "index/command.h"

namespace idx {

Command ChooseCommand(const std::vector<std::string>& args) {
    if (args.size() >= 2 && args[1] == "export") return Command::Export;
    return Command::Check;
}

}  // namespace idx
