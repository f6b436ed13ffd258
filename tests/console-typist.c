/* Sets this process's console to the code page CODEPAGE (0 leaves it as it
 * is), types lines into the console as a person would, each followed by
 * Enter, then runs PROGRAM with that console as its input and its output
 * going to the file OUTPUT. Prints the program's exit status and the
 * console's code pages after it. The keys go in as UTF-16 units, so a
 * character outside the Basic Multilingual Plane arrives as a surrogate
 * pair, which a terminal cannot type into Wine's console.
 * Usage: console-typist CODEPAGE PROGRAM OUTPUT LINE... */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static void type(HANDLE console, wchar_t unit) {
  INPUT_RECORD keys[2] = {0};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    keys[i].Event.KeyEvent.bKeyDown = i == 0;
    keys[i].Event.KeyEvent.wRepeatCount = 1;
    keys[i].Event.KeyEvent.wVirtualKeyCode = unit == L'\r' ? VK_RETURN : 0;
    keys[i].Event.KeyEvent.uChar.UnicodeChar = unit;
  }
  DWORD written;
  WriteConsoleInputW(console, keys, 2, &written);
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: console-typist CODEPAGE PROGRAM OUTPUT LINE...\n");
    return 2;
  }
  const UINT code_page = (UINT)_wtoi(argv[1]);
  if (code_page != 0 && (!SetConsoleCP(code_page) || !SetConsoleOutputCP(code_page))) {
    fprintf(stderr, "console-typist: cannot set code page %u: error %lu\n", code_page,
            GetLastError());
    return 2;
  }
  HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  for (int i = 4; i < argc; ++i) {
    for (const wchar_t* unit = argv[i]; *unit != 0; ++unit)
      type(console, *unit);
    type(console, L'\r');
  }
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  HANDLE output = CreateFileW(argv[3], GENERIC_WRITE, 0, &inherited, CREATE_ALWAYS, 0, NULL);
  if (output == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "console-typist: cannot create the output file: error %lu\n", GetLastError());
    return 2;
  }
  STARTUPINFOW startup = {sizeof startup};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = console;
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  if (!CreateProcessW(argv[2], NULL, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "console-typist: cannot start the program: error %lu\n", GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  printf("exit %lu, code pages %u and %u\n", status, GetConsoleCP(), GetConsoleOutputCP());
  return 0;
}
