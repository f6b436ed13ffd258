/* Prints the system's message for an error code as FormatMessageW gives it
 * in the user's language, in UTF-8, for the tests that compare the Windows
 * program's diagnostics with it.
 * Usage: system-message CODE */
#include <stdlib.h>
#include <windows.h>

int main(int argc, char **argv) {
  wchar_t text[512];
  char utf8[2048];
  DWORD units, put;
  int size;
  if (argc != 2)
    return 2;
  units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                         strtoul(argv[1], NULL, 10), 0, text, 512, NULL);
  size = WideCharToMultiByte(CP_UTF8, 0, text, (int)units, utf8, sizeof utf8, NULL, NULL);
  return units > 0 && size > 0 &&
                 WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8, (DWORD)size, &put, NULL)
             ? 0
             : 1;
}
