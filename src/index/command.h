// The choice between the export command and the check command.
#pragma once

#include <string>
#include <vector>

namespace idx {

enum class Command { Check, Export };

// The export command when the first argument after the program's name is
// exactly "export"; the check command otherwise, also with no argument.
Command ChooseCommand(const std::vector<std::string>& args);

}  // namespace idx
