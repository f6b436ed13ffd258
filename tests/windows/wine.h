// What the Windows suites share: the Windows program and its helpers run
// under Wine, in place of each other, by the command that the build gives.
#pragma once

#include "../target.h"

#include <string>
#include <vector>

namespace tobrenzel_test {

// The Windows helpers that these suites run in the program's place, from
// the command line.
struct Helpers {
  std::string handle_driver;  // --handle-driver: runs the program on handles a parent makes
  std::string console_typist; // --console-typist: types into the console and runs it
  // For the diagnostics in other languages: the directory of the compiled
  // locales (--locales), and a Windows program that prints a system
  // message (--system-message).
  std::string locales;
  std::string system_message;
};

const Helpers& helpers();

// The path of a file as a Windows program under Wine names it.
std::string windows_path(std::string path);

// The command that runs a Windows helper under Wine, in place of the program
// under test, with the program's Windows path among its arguments.
std::vector<std::string> helper_command(const std::string& helper,
                                        const std::vector<std::string>& arguments);

} // namespace tobrenzel_test
