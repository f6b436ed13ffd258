/* The floor for the Windows program through pipes: it reads standard input
 * in the same 64 KiB blocks and writes as many bytes as the program writes
 * for the same input, in full blocks of 64 KiB as the input arrives, as the
 * program's buffer does, but it does no work for any line.
 * Usage: floor OUTPUT_BYTES INPUT_BYTES */
#include <stdlib.h>
#include <windows.h>

int main(int argc, char **argv) {
  static char block[64 * 1024];
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
  unsigned long long output, input, read = 0, written = 0, owed;
  DWORD got, put, size;
  BOOL more;
  if (argc != 3)
    return 2;
  output = strtoull(argv[1], NULL, 10);
  input = strtoull(argv[2], NULL, 10);
  do {
    more = ReadFile(in, block, sizeof block, &got, NULL) && got > 0;
    read += more ? got : 0;
    /* The program's output for the input so far, in whole blocks; all of
     * it at the end. */
    owed = more && input > 0 && read < input ? output * read / input / sizeof block * sizeof block
                                             : output;
    for (; written < owed; written += put) {
      size = owed - written < sizeof block ? (DWORD)(owed - written) : sizeof block;
      if (!WriteFile(out, block, size, &put, NULL) || put == 0)
        return 1;
    }
  } while (more);
  return 0;
}
