// A Windows program that writes the program's own description of each error
// code given, one to a line, as its diagnostics give it, for the test
// windows.describes_errors.
// Usage: describe-error CODE...
#include "../../src/streams.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char room[1024];
    const std::string_view text =
        tobrenzel::describe(static_cast<int>(std::strtoul(argv[i], nullptr, 0)), room);
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
  }
  return 0;
}
