/*
 * Collects the helper paths given on the command line and turns them into commands that run under
 * Wine. The option table fills one shared record, which the suites then read through a const
 * reference, and a global environment checks it before the first test.
 */
#include "wine.h"

#include <algorithm>

namespace tobrenzel_test {

namespace {

// A function-local static is built on first call, so it exists when the table below is
// initialised, before main.
Helpers& given_helpers() {
  static Helpers value;
  return value;
}

const OwnOption options[] = {
    {"handle-driver", given_helpers().handle_driver},
    {"console-typist", given_helpers().console_typist},
    {"locales", given_helpers().locales},
    {"system-message", given_helpers().system_message},
};

} // namespace

const Helpers& helpers() { return given_helpers(); }

// Expects an absolute path: "/tmp/a.exe" becomes "Z:\tmp\a.exe", while "a.exe" would become
// "Z:a.exe", relative to the drive's current directory.
std::string windows_path(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

std::vector<std::string> helper_command(const std::string& helper,
                                        const std::vector<std::string>& arguments) {
  std::vector<std::string> command = target().command;
  // Only the last word is replaced, so the command must not be empty; the words before it stay.
  command.back() = helper;
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

namespace {

// These suites test the Windows program through its helpers, which the
// build always gives: without any of them every test fails, where it would
// pass by skipping.
class HelpersGiven : public ::testing::Environment {
public:
  void SetUp() override {
    ASSERT_TRUE(target().windows) << "the Windows suites need --windows";
    const Helpers& given = helpers();
    ASSERT_FALSE(given.handle_driver.empty()) << "no handle driver given (--handle-driver)";
    ASSERT_FALSE(given.console_typist.empty()) << "no console typist given (--console-typist)";
    ASSERT_FALSE(given.locales.empty()) << "no compiled locales given (--locales)";
    ASSERT_FALSE(given.system_message.empty()) << "no system-message helper (--system-message)";
  }
};

// GoogleTest owns and deletes the environment.
[[maybe_unused]] ::testing::Environment* const helpers_given =
    ::testing::AddGlobalTestEnvironment(new HelpersGiven);

} // namespace
} // namespace tobrenzel_test
