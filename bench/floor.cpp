// The floor for the Windows program through pipes: it reads standard input
// in the same 64 KiB blocks and writes as many bytes as the program writes
// for the same input, in full blocks of 64 KiB as the input arrives, as the
// program's buffer does, but it does no work for any line.
// Usage: floor OUTPUT_BYTES INPUT_BYTES
#include <algorithm>
#include <cstdlib>
#include <windows.h>

int main(int argc, char** argv) {
  static char block[64 * 1024];
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (argc != 3)
    return 2;
  const unsigned long long output = std::strtoull(argv[1], nullptr, 10);
  const unsigned long long input = std::strtoull(argv[2], nullptr, 10);
  unsigned long long read = 0;
  unsigned long long written = 0;
  for (bool more = true; more;) {
    DWORD got = 0;
    more = ReadFile(in, block, sizeof block, &got, nullptr) != 0 && got > 0;
    read += more ? got : 0;
    // The program's output for the input so far, in whole blocks; all of
    // it at the end.
    const unsigned long long owed = more && input > 0 && read < input
                                        ? output * read / input / sizeof block * sizeof block
                                        : output;
    while (written < owed) {
      const auto size =
          static_cast<DWORD>(std::min<unsigned long long>(owed - written, sizeof block));
      DWORD put = 0;
      if (WriteFile(out, block, size, &put, nullptr) == 0 || put == 0)
        return 1;
      written += put;
    }
  }
  return 0;
}
