// The floor for the Windows program through pipes: a binary block copy of
// standard input to standard output, in the same 64 KiB blocks and with the
// same system calls.
#include <windows.h>

int main() {
  static char block[64 * 1024];
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD got = 0;
  while (ReadFile(in, block, sizeof block, &got, nullptr) != 0 && got > 0) {
    for (DWORD done = 0; done < got;) {
      DWORD put = 0;
      if (WriteFile(out, block + done, got - done, &put, nullptr) == 0 || put == 0)
        return 1;
      done += put;
    }
  }
  return 0;
}
