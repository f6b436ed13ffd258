/* The floor for the Windows program through pipes: a binary block copy of
 * standard input to standard output, in the same 64 KiB blocks and with
 * the same system calls. */
#include <windows.h>

int main(void) {
  static char block[64 * 1024];
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD got, put;
  while (ReadFile(in, block, sizeof block, &got, NULL) && got > 0)
    for (DWORD done = 0; done < got; done += put)
      if (!WriteFile(out, block + done, got - done, &put, NULL) || put == 0)
        return 1;
  return 0;
}
