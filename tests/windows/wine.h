// What the Windows suites share: the Windows program and its helpers run
// under Wine, in place of each other, by the command that the build gives.
#pragma once

#include "../target.h"

#include <string>
#include <vector>

namespace tobrenzel_test {

// The path of a file as a Windows program under Wine names it.
std::string windows_path(std::string path);

// The command that runs a Windows helper under Wine, in place of the program
// under test, with the program's Windows path among its arguments.
std::vector<std::string> helper_command(const std::string& helper,
                                        const std::vector<std::string>& arguments);

} // namespace tobrenzel_test
